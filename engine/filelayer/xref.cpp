#include "engine/filelayer/xref.h"

#include "engine/core/lex_class.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/parser.h"
#include "engine/core/lex.h"

namespace {

// Deepest chain of fetches (a /Length kept in another object, an object
// stream's own dictionary, ...) followed before a fetch gives null.
constexpr int kMaxFetchDepth = 16;
// Object streams indexed by a rebuild.
constexpr int kMaxIndexedObjectStreams = 100000;

// An encryption dictionary: a /Filter name with /O and /U strings.
bool looks_like_encrypt_dict(Object& o) {
    if (!o.isDict()) return false;
    Object filter, owner, user;
    o.dictLookupNF("Filter", &filter);
    o.dictLookupNF("O", &owner);
    o.dictLookupNF("U", &user);
    return filter.isName() && owner.isString() && user.isString();
}

class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

// A non-negative integral number (integer, or a real from an offset too
// large for an int) as a 64-bit value; -1 when it is not one.
GFileOffset offset_value(const Object& o) {
    if (o.isInt()) return o.getInt() < 0 ? -1 : o.getInt();
    if (o.isReal()) {
        double d = o.getReal();
        if (d >= 0 && d < 9.0e15 && d == static_cast<double>(static_cast<GFileOffset>(d))) {
            return static_cast<GFileOffset>(d);
        }
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- XRef

XRef::XRef(BaseStream* strA) : str(strA) {
    start = str->getStart();
    str->setPos(0, -1);
    fileSize = str->getPos() - start;
    if (fileSize < 0) fileSize = 0;

    GFileOffset pos = getStartXref();
    if (pos <= 0) {
        if (pos == 0) addDiag(-1, -1, "no usable \"startxref\"");
        if (!constructXRef()) {
            ok = false;
            errCode = 3;
            return;
        }
    } else {
        while (readXRef(&pos)) {
        }
        if (!ok) {
            if (!constructXRef()) {
                ok = false;
                errCode = 3;
                return;
            }
        }
    }

    Object obj;
    if (trailerDict.isDict()) trailerDict.dictLookupNF("Root", &obj);
    if (obj.isRef()) {
        rootNum = obj.getRefNum();
        rootGen = obj.getRefGen();
    } else {
        addDiag(-1, -1, "trailer without a /Root reference");
        if (!constructXRef()) {
            ok = false;
            errCode = 3;
            return;
        }
    }
    if (trailerDict.isDict()) trailerDict.getDict()->setXRef(this);
    forgetParsed();
    repairs = true;
}

void XRef::forgetObjectStreams() {
    objStrCache.clear();
    objStrCacheBytes = 0;
    holdersKnown = false;
}

size_t XRef::noteCount() const { return diag.list().size() + static_cast<size_t>(diag.dropped()); }

bool XRef::findParsed(int num, const XRefEntry& e, Object* obj) {
    auto known = parsed.find(num);
    if (known == parsed.end()) return false;
    const ParsedObject& p = known->second;
    if (p.type == e.type && p.offset == e.offset && p.gen == e.gen) {
        p.value.copy(obj);
        return true;
    }
    parsedBytes -= p.bytes;
    parsed.erase(known);
    return false;
}

void XRef::keepParsed(int num, const XRefEntry& e, Object* obj, GFileOffset text, size_t notes) {
    // Kept when it read cleanly: a value read with a note (a nesting limit,
    // a repair) is read again, and noted again, every time.
    if (obj->isStream() || obj->isNull() || obj->isNone() || obj->isError() || obj->isEOF() || obj->isCmd() ||
        noteCount() != notes)
        return;
    if (text < 64) text = 64;
    if (text > kParsedBudget) return;
    if (parsedBytes + text > kParsedBudget) {
        // The values start again; the verdicts of objects that do not read
        // stay.
        parsed.clear();
        parsedBytes = 0;
    }
    ParsedObject& slot = parsed[num];
    slot.type = e.type;
    slot.offset = e.offset;
    slot.gen = e.gen;
    slot.bytes = text;
    obj->copy(&slot.value);
    parsedBytes += text;
}

void XRef::forgetParsed() {
    parsed.clear();
    parsedBytes = 0;
    verdicts.clear();
}

XRef::~XRef() {
    forgetObjectStreams();
    trailerDict.free();
    delete ownerKey;
    delete userKey;
    delete fileID;
}

GFileOffset XRef::strToOffset(const char* s) {
    GFileOffset x = 0;
    for (int i = 0; i < 18 && std::isdigit(static_cast<unsigned char>(s[i])); ++i) x = 10 * x + (s[i] - '0');
    return x;
}

GFileOffset XRef::getStartXref() {
    char buf[1024 + 1];
    str->setPos(1024, -1);
    int n = 0;
    for (int c; n < 1024 && (c = str->getChar()) != -1;) buf[n++] = static_cast<char>(c);
    buf[n] = '\0';
    for (int i = n - 9; i >= 0; --i) {
        if (!std::strncmp(&buf[i], "startxref", 9)) {
            // A section, a trailer or an object after it belongs to a newer
            // revision whose own "startxref" was cut off: the chain would
            // start at an older revision, so the table is rebuilt.
            if (lex_revision_follows(buf, static_cast<size_t>(n), static_cast<size_t>(i) + 9)) {
                addDiag(-1, -1, "a newer revision follows the last \"startxref\"");
                return -1;
            }
            char* p = &buf[i + 9];
            while (Lexer::isSpace(static_cast<unsigned char>(*p)) && *p) ++p;
            lastXRefPos = strToOffset(p);
            return lastXRefPos;
        }
    }
    return 0;
}

bool XRef::growEntries(int64_t newSize, bool exact) {
    if (newSize <= size) return true;
    // Every object takes some bytes of the file: a table larger than the file
    // could hold is not allocated.  Small files get a floor, as the engine's
    // own reader gives them (numbers may skip: an update numbers its objects
    // above the numbers its source names).
    int64_t limit = std::min<int64_t>(static_cast<int64_t>(kMaxObjectNumber) + 1,
                                      std::max<int64_t>(fileSize + 1024, kSmallFileTable));
    if (newSize > limit) {
        addDiag(-1, -1, "object numbers beyond what the file size allows");
        return false;
    }
    int64_t n = newSize;
    if (!exact) {
        n = size == 0 ? 1024 : size;
        while (n < newSize) n *= 2;
        if (n > limit) n = limit;
    }
    entries.resize(static_cast<size_t>(n), XRefEntry{XRefEntry::kUnset, 0, xrefEntryFree});
    size = static_cast<int>(n);
    return true;
}

bool XRef::readXRef(GFileOffset* pos) {
    if (*pos < 0 || *pos >= fileSize) {
        addDiag(*pos, -1, "cross-reference offset outside the file");
        ok = false;
        return false;
    }
    if (!visitedSections.insert(*pos).second) {
        addDiag(*pos, -1, "cross-reference chain returns to a section already read");
        return false;
    }
    Object none;
    Parser parser(nullptr, new Lexer(nullptr, str->makeSubStream(start + *pos, false, 0, &none)));
    Object obj;
    parser.getObj(&obj);
    if (obj.isCmd("xref")) return readXRefTable(&parser, pos);
    if (obj.isInt()) {
        Object gen, cmd;
        parser.getObj(&gen);
        parser.getObj(&cmd);
        if (gen.isInt() && cmd.isCmd("obj")) {
            Object strObj;
            parser.getObj(&strObj);
            if (strObj.isStream()) {
                streamSections.insert(*pos);
                return readXRefStream(strObj.getStream(), pos);
            }
        }
    }
    addDiag(*pos, -1, "no cross-reference section at the offset given");
    ok = false;
    return false;
}

bool XRef::readXRefTable(Parser* parser, GFileOffset* pos) {
    GFileOffset sectionPos = *pos;
    // Free entries this table set: its /XRefStm stream may still define them
    // (a hybrid file lists its compressed objects as free in the table).
    std::vector<std::pair<int, XRefEntry>> freeSet;
    std::vector<int> usedSet;  // numbers this table gave an in-use row
    for (;;) {
        Object obj;
        parser->getObj(&obj);
        if (obj.isCmd("trailer")) break;
        Object countObj;
        parser->getObj(&countObj);
        if (!obj.isInt() || !countObj.isInt()) {
            addDiag(sectionPos, -1, "cross-reference table subsection header is malformed");
            ok = false;
            return false;
        }
        int64_t first = obj.getInt();
        int64_t count = countObj.getInt();
        // Each entry takes about 20 bytes of the file.
        if (first < 0 || count < 0 || first + count > static_cast<int64_t>(kMaxObjectNumber) + 1 ||
            count > fileSize / 18 + 1) {
            addDiag(sectionPos, -1, "cross-reference table subsection out of range");
            ok = false;
            return false;
        }
        if (!growEntries(first + count, false)) {
            ok = false;
            return false;
        }
        for (int64_t i = first; i < first + count; ++i) {
            Object offObj, genObj, typeObj;
            parser->getObj(&offObj);
            parser->getObj(&genObj);
            parser->getObj(&typeObj);
            GFileOffset off = offset_value(offObj);
            if (off < 0 || !genObj.isInt() || !(typeObj.isCmd("n") || typeObj.isCmd("f"))) {
                addDiag(sectionPos, static_cast<int>(i), "cross-reference table entry is malformed");
                ok = false;
                return false;
            }
            XRefEntry e{off, genObj.getInt(), typeObj.isCmd("n") ? xrefEntryUncompressed : xrefEntryFree};
            // A subsection "1 n" whose first entry is the head of the free
            // list really starts at object 0.
            if (i == first && first == 1 && off == 0 && e.gen == 65535 && e.type == xrefEntryFree) {
                --first;
                --i;
            }
            if (entries[static_cast<size_t>(i)].offset == XRefEntry::kUnset) {
                if (e.type == xrefEntryUncompressed) {
                    noteMislistedRow(static_cast<int>(i), off);
                    usedSet.push_back(static_cast<int>(i));
                }
                entries[static_cast<size_t>(i)] = e;
                if (e.type == xrefEntryFree) freeSet.emplace_back(static_cast<int>(i), e);
            }
        }
        if (first + count > listedSize) listedSize = static_cast<int>(first + count);
    }

    Object dict;
    parser->getObj(&dict);
    if (!dict.isDict()) {
        addDiag(sectionPos, -1, "\"trailer\" not followed by a dictionary");
        ok = false;
        return false;
    }
    bool more = false;
    Object prev;
    dict.dictLookupNF("Prev", &prev);
    GFileOffset prevPos = offset_value(prev);
    if (prevPos >= 0) {
        *pos = prevPos;
        more = true;
    } else if (prev.isRef()) {
        *pos = prev.getRefNum();
        more = true;
    }
    if (!trailerDict.isDict()) dict.copy(&trailerDict);

    // A hybrid file: the entries of the cross-reference stream count too
    // (after this table's own, before the previous section's).
    Object stm;
    dict.dictLookup("XRefStm", &stm);
    GFileOffset stmPos = offset_value(stm);
    if (stmPos >= 0) {
        for (auto& f : freeSet) entries[static_cast<size_t>(f.first)].offset = XRefEntry::kUnset;
        bool stmOk = readXRef(&stmPos) || ok;
        for (auto& f : freeSet) {
            if (entries[static_cast<size_t>(f.first)].offset == XRefEntry::kUnset) entries[static_cast<size_t>(f.first)] = f.second;
        }
        if (!stmOk) return false;
    }
    noteFreedRows(freeSet, sectionPos);
    // An update's rows (a section after the one its /Prev leads to) that
    // place their objects after that older section: objects of the update.
    if (prevPos >= 0 && prevPos < sectionPos)
        for (int num : usedSet)
            if (entries[static_cast<size_t>(num)].offset > prevPos) updatedRows.push_back(UpdatedRow{num, prevPos});
    resolveMislistedRows();
    return more;
}

bool XRef::readXRefStream(Stream* xrefStr, GFileOffset* pos) {
    GFileOffset sectionPos = *pos;
    Dict* dict = xrefStr->getDict();
    if (!dict) {
        ok = false;
        return false;
    }
    Object obj;
    dict->lookupNF("Size", &obj);
    if (!obj.isInt() || obj.getInt() < 0) {
        addDiag(sectionPos, -1, "cross-reference stream without a usable /Size");
        ok = false;
        return false;
    }
    int64_t newSize = obj.getInt();
    if (newSize > static_cast<int64_t>(kMaxObjectNumber) + 1) {
        addDiag(sectionPos, -1, "cross-reference stream /Size too large");
        ok = false;
        return false;
    }
    if (!growEntries(newSize, true)) {
        ok = false;
        return false;
    }

    Object wObj;
    dict->lookupNF("W", &wObj);
    int w[3];
    if (!wObj.isArray() || wObj.arrayGetLength() < 3) {
        addDiag(sectionPos, -1, "cross-reference stream without a usable /W");
        ok = false;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        Object wi;
        wObj.arrayGet(i, &wi);
        // Offsets may take up to 8 bytes (files over 4 GiB); the other
        // fields up to 4.
        int maxW = i == 1 ? 8 : 4;
        if (!wi.isInt() || wi.getInt() < 0 || wi.getInt() > maxW) {
            addDiag(sectionPos, -1, "cross-reference stream /W field out of range");
            ok = false;
            return false;
        }
        w[i] = wi.getInt();
    }

    xrefStr->reset();
    streamFreed.clear();
    Object idx;
    dict->lookupNF("Index", &idx);
    bool good = true;
    if (idx.isArray()) {
        for (int i = 0; good && i + 1 < idx.arrayGetLength(); i += 2) {
            Object f, n;
            idx.arrayGet(i, &f);
            idx.arrayGet(i + 1, &n);
            if (!f.isInt() || !n.isInt() || f.getInt() < 0 || n.getInt() < 0) {
                good = false;
                break;
            }
            good = readXRefStreamSection(xrefStr, w, f.getInt(), n.getInt());
        }
    } else {
        good = readXRefStreamSection(xrefStr, w, 0, static_cast<int>(newSize));
    }
    xrefStr->close();
    if (!good) {
        addDiag(sectionPos, -1, "cross-reference stream data is malformed");
        ok = false;
        return false;
    }

    noteFreedRows(streamFreed, sectionPos);
    streamFreed.clear();
    resolveMislistedRows();
    Object prev;
    dict->lookupNF("Prev", &prev);
    bool more = false;
    GFileOffset prevPos = offset_value(prev);
    if (prevPos >= 0) {
        *pos = prevPos;
        more = true;
    }
    if (!trailerDict.isDict()) trailerDict.initDict(dict);
    return more;
}

bool XRef::readXRefStreamSection(Stream* xrefStr, const int* w, int first, int n) {
    if (static_cast<int64_t>(first) + n > static_cast<int64_t>(kMaxObjectNumber) + 1) return false;
    if (!growEntries(static_cast<int64_t>(first) + n, false)) return false;
    for (int i = first; i < first + n; ++i) {
        uint64_t field[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < w[k]; ++j) {
                int c = xrefStr->getChar();
                if (c == -1) return false;
                field[k] = (field[k] << 8) | static_cast<unsigned>(c);
            }
        }
        uint64_t type = w[0] == 0 ? 1 : field[0];
        XRefEntry& e = entries[static_cast<size_t>(i)];
        if (e.offset != XRefEntry::kUnset) continue;
        switch (type) {
        case 0:
            e = XRefEntry{static_cast<GFileOffset>(field[1] & 0x7fffffffffffffffULL), static_cast<int>(field[2]), xrefEntryFree};
            streamFreed.emplace_back(i, e);
            break;
        case 1:
            if (field[1] > 0x7fffffffffffffffULL) return false;
            noteMislistedRow(i, static_cast<GFileOffset>(field[1]));
            e = XRefEntry{static_cast<GFileOffset>(field[1]), static_cast<int>(field[2] & 0x7fffffff), xrefEntryUncompressed};
            break;
        case 2:
            if (field[1] > static_cast<uint64_t>(kMaxObjectNumber)) return false;
            e = XRefEntry{static_cast<GFileOffset>(field[1]), static_cast<int>(field[2] & 0x7fffffff), xrefEntryCompressed};
            break;
        default:
            return false;
        }
    }
    if (first + n > listedSize) listedSize = first + n;
    return true;
}

void XRef::indexObjectStreams() {
    // The members of object streams get entries where the scan found no
    // "obj" line for them.
    int objStreams = 0;
    encryptCandidate = 0;
    for (int i = 0; i < size && objStreams < kMaxIndexedObjectStreams; ++i) {
        if (entries[static_cast<size_t>(i)].type != xrefEntryUncompressed) continue;
        // Only what the scan saw hold stream data may be an object stream,
        // and only a dictionary with /O and /U keys an encryption
        // dictionary: nothing else is read here.
        const ScannedObject* seen = scannedAt(entries[static_cast<size_t>(i)].offset);
        if (seen && !seen->stream && !seen->cryptKeys) continue;
        Object o;
        fetch(i, entries[static_cast<size_t>(i)].gen, &o);
        if (looks_like_encrypt_dict(o) &&
            (encryptCandidate == 0 ||
             entries[static_cast<size_t>(encryptCandidate)].offset < entries[static_cast<size_t>(i)].offset)) {
            encryptCandidate = i;
        }
        if (!o.isStream() || !o.streamGetDict()->is("ObjStm")) continue;
        ++objStreams;
        ObjectStream os(this, i);
        for (int k = 0; k < os.getNumObjects(); ++k) {
            int n = os.getObjectNumber(k);
            if (n <= 0 || n > kMaxObjectNumber) continue;
            int64_t want = ((static_cast<int64_t>(n) + 1 + 255) / 256) * 256;
            if (want > static_cast<int64_t>(kMaxObjectNumber) + 1) want = static_cast<int64_t>(kMaxObjectNumber) + 1;
            if (!growEntries(want, true)) continue;
            XRefEntry& e = entries[static_cast<size_t>(n)];
            if (e.offset == XRefEntry::kUnset || (e.type == xrefEntryCompressed && e.offset == i)) {
                e = XRefEntry{i, k, xrefEntryCompressed};
                if (n + 1 > listedSize) listedSize = n + 1;
            }
        }
    }
    forgetObjectStreams();
}

bool XRef::reconstruct() { return repairByRebuild(false); }

Object* XRef::getDocInfo(Object* obj) {
    if (!trailerDict.isDict()) return obj->initNull();
    return trailerDict.dictLookup("Info", obj);
}

Object* XRef::getDocInfoNF(Object* obj) {
    if (!trailerDict.isDict()) return obj->initNull();
    return trailerDict.dictLookupNF("Info", obj);
}

void XRef::setEncryption(int permFlagsA, bool ownerPasswordOkA, const unsigned char* fileKeyA, int keyLengthA,
                         int encVersionA, int aesFlagA, const GString* ownerKeyA, const GString* userKeyA,
                         const GString* fileIDA, bool encryptMetadataA) {
    encrypted = true;
    forgetObjectStreams();  // members read before this point were not decrypted
    forgetParsed();
    permFlags = permFlagsA;
    ownerPasswordOk = ownerPasswordOkA;
    keyLength = std::clamp(keyLengthA, 0, 16);
    std::memcpy(fileKey, fileKeyA, static_cast<size_t>(keyLength));
    encVersion = encVersionA;
    aesFlag = aesFlagA;
    encryptMetadata = encryptMetadataA;
    delete ownerKey;
    delete userKey;
    delete fileID;
    ownerKey = ownerKeyA ? ownerKeyA->copy() : nullptr;
    userKey = userKeyA ? userKeyA->copy() : nullptr;
    fileID = fileIDA ? fileIDA->copy() : nullptr;
    // A rebuilt table indexed the object streams before their data could be
    // decrypted: index them again.
    if (rebuilt) indexObjectStreams();
}

bool XRef::headerStartsToken(GFileOffset at) {
    if (at <= 0 || str->getKind() != strFile) return true;
    auto* file = static_cast<FileStream*>(str);
    unsigned char before = ' ';
    if (const unsigned char* held = file->bytesAt(at - 1, 1)) before = *held;
    else if (file->readAt(at - 1, &before, 1) != 1) return true;
    return !lex_is_regular(before);
}

Object* XRef::fetch(int num, int gen, Object* obj) {
    const bool outermost = fetching.empty();
    if (outermost && findVerdict(num, gen, obj)) return obj;
    // The entry the last reading went through (a rebuild made while the
    // object is read may change it).
    auto entryNow = [&] {
        return num >= 0 && num < size ? entries[static_cast<size_t>(num)] : XRefEntry{XRefEntry::kUnset, 0, xrefEntryFree};
    };
    XRefEntry readThrough = entryNow();
    // Whether the table was settled (rebuilt, or its rebuild tried) before
    // the last reading began: a rebuild made in the middle of a reading
    // may have left it on the old table.
    bool settled = rebuildTried;
    FetchResult r = fetchOnce(num, gen, obj);
    if (r == FetchResult::Unreadable) {
        // Data that does not decode whole is damage no rebuild mends.
    } else if (r != FetchResult::Damaged) {
        return obj;
    } else if (repairs && ((!settled && rebuilt) || repairByRebuild(true))) {
        // The table names an object that is not where it says, or not
        // whole there (moved, overwritten, a row past the end of the file):
        // the table is rebuilt by scanning the file, once, and the object
        // read from it.  So is an object whose reading started the rebuild
        // itself (an object stream it needed was not whole where the old
        // table said): its reading went on through the old table.
        readThrough = entryNow();
        settled = true;
        r = fetchOnce(num, gen, obj);
    }
    if (r == FetchResult::Damaged || r == FetchResult::Unreadable) {
        // An object that does not close reads as an error object; anything
        // else that is not there reads as null.
        if (!obj->isError()) obj->initNull();
        // Read by the rebuild before its table is whole: no verdict.
        if (building) return obj;
        broken.insert(num);
        // Once the table can no longer be rebuilt the verdict stands: the
        // pages that share the object do not read it again.  (A fetch made
        // while another object is read may stop at the nesting limit, so
        // only a fetch of its own is kept.)
        const XRefEntry now = entryNow();
        if (outermost && settled && now.type == readThrough.type && now.offset == readThrough.offset &&
            now.gen == readThrough.gen)
            keepVerdict(num, gen, *obj);
    }
    return obj;
}

bool XRef::findVerdict(int num, int gen, Object* obj) {
    if (verdicts.empty() || num < 0 || num >= size) return false;
    auto known = verdicts.find(num);
    if (known == verdicts.end()) return false;
    const BrokenVerdict& v = known->second;
    const XRefEntry& e = entries[static_cast<size_t>(num)];
    if (v.gen != gen || v.type != e.type || v.offset != e.offset || v.entryGen != e.gen) return false;
    if (v.error) obj->initError();
    else obj->initNull();
    return true;
}

void XRef::keepVerdict(int num, int gen, const Object& obj) {
    if (num < 0 || num >= size) return;
    const XRefEntry& e = entries[static_cast<size_t>(num)];
    verdicts[num] = BrokenVerdict{e.type, e.offset, e.gen, gen, obj.isError()};
}

bool XRef::repairByRebuild(bool keepSound) {
    if (rebuildTried) return false;
    // The fetches in progress belong to the old table; the rebuild's own
    // fetches start afresh.
    std::vector<int> outer;
    outer.swap(fetching);
    const int outerDepth = fetchDepth;
    fetchDepth = 0;
    std::vector<XRefEntry> oldEntries = entries;
    const int oldSize = size, oldListed = listedSize, oldRootNum = rootNum, oldRootGen = rootGen;
    const int oldCandidate = encryptCandidate;
    Object oldTrailer;
    trailerDict.copy(&oldTrailer);
    std::unordered_map<int, GFileOffset> oldMislisted;
    oldMislisted.swap(mislisted);
    const bool good = constructXRef();
    if (good) {
        if (trailerDict.isDict()) trailerDict.getDict()->setXRef(this);
        building = true;
        if (keepSound) keepSoundRows(oldEntries, oldMislisted);
        building = false;
        // Objects the table listed in use that the scan did not find (or
        // found under another generation) are not in the file whole: they
        // count as broken, not as free.
        for (size_t i = 0; i < oldEntries.size(); ++i) {
            if (oldEntries[i].offset == XRefEntry::kUnset || oldEntries[i].type == xrefEntryFree) continue;
            if (i >= entries.size() || entries[i].offset == XRefEntry::kUnset || entries[i].type == xrefEntryFree ||
                (oldEntries[i].type == xrefEntryUncompressed && entries[i].type == xrefEntryUncompressed &&
                 oldEntries[i].gen != entries[i].gen))
                broken.insert(static_cast<int>(i));
        }
    } else {
        // No trailer found by the scan: the table read before stays.
        entries = std::move(oldEntries);
        size = oldSize;
        listedSize = oldListed;
        rootNum = oldRootNum;
        rootGen = oldRootGen;
        // The scan's candidate names an entry of its own table, which is
        // gone.
        encryptCandidate = oldCandidate;
        trailerEncrypt.initNull();
        trailersWhole = false;
        trailerDict = std::move(oldTrailer);
        mislisted.swap(oldMislisted);
        streamEnds.clear();
        streamCuts.clear();
        scanned.clear();
        rebuilt = false;
        ok = true;
        errCode = 0;
        forgetObjectStreams();
        forgetParsed();
    }
    fetching.swap(outer);
    fetchDepth = outerDepth;
    holdersKnown = false;
    return good;
}

XRef::FetchResult XRef::fetchOnce(int num, int gen, Object* obj) {
    obj->initNull();
    if (num < 0 || num >= size) return FetchResult::Missing;
    if (fetchDepth >= kMaxFetchDepth) {
        addDiag(-1, num, "fetch nested too deeply (an object refers to itself?)");
        return FetchResult::Missing;
    }
    // An object whose reading needs itself (a /Length kept in the stream's
    // own object, directly or through others) gives null.
    if (std::find(fetching.begin(), fetching.end(), num) != fetching.end()) {
        addDiag(-1, num, "object refers to itself while it is read");
        return FetchResult::Missing;
    }
    DepthGuard guard(fetchDepth);
    fetching.push_back(num);
    struct Pop {
        std::vector<int>& v;
        ~Pop() { v.pop_back(); }
    } pop{fetching};
    XRefEntry e = entries[static_cast<size_t>(num)];
    if (!mislisted.empty()) {
        // The object's header stands at a row of another number: a row
        // listed under the wrong number, so this object's own row (when
        // it has one elsewhere) may be an older revision's.
        auto at = mislisted.find(num);
        if (at != mislisted.end() && (e.type != xrefEntryUncompressed || e.offset != at->second)) {
            addDiag(start + at->second, num, "the object's header stands at the row of another number");
            return FetchResult::Damaged;
        }
    }
    if (e.offset == XRefEntry::kUnset) return FetchResult::Missing;

    if (e.type == xrefEntryUncompressed) {
        if (e.offset < 0 || e.offset >= fileSize) {
            if (e.gen != gen) return FetchResult::Missing;
            addDiag(start + e.offset, num, "cross-reference entry points outside the file");
            return FetchResult::Damaged;
        }
        // Values are kept only when read through a row of their own
        // generation.
        const bool rowAgrees = e.gen == gen;
        if (rowAgrees && findParsed(num, e, obj)) return FetchResult::Found;
        // An object the rebuild found is read from its own bytes only.
        const ScannedObject* own = scannedAt(e.offset);
        Object none;
        Parser parser(this, new Lexer(this, own ? str->makeSubStream(start + e.offset, true, own->end - e.offset, &none)
                                                : str->makeSubStream(start + e.offset, false, 0, &none)));
        Object n1, n2, cmd;
        parser.getObj(&n1);
        parser.getObj(&n2);
        parser.getObj(&cmd);
        const bool numMatches = n1.isInt() && n1.getInt() == num && n2.isInt() && cmd.isCmd("obj");
        if (!rowAgrees) {
            // A row whose generation is not the reference's.  Where the
            // object at its offset is the reference's generation, the row
            // is what is wrong: the object is read (as other readers do).
            // Where it is the row's generation, the reference names an
            // older use of the number: absent.  Anything else is damage.
            if (numMatches && n2.getInt() == e.gen) return FetchResult::Missing;
            if (!numMatches || n2.getInt() != gen) {
                addDiag(start + e.offset, num, "object header matches neither the reference nor the cross-reference");
                return FetchResult::Damaged;
            }
            addDiag(start + e.offset, num, "cross-reference row gives another generation than the object's header");
        }
        const size_t notes = noteCount();
        // The object counts as found only where its own header (number and
        // generation) stands at the recorded offset.
        if (!numMatches || n2.getInt() != gen) {
            addDiag(start + e.offset, num, "object header does not match the cross-reference");
            return FetchResult::Damaged;
        }
        // ... and starts a token: "5 0 obj" read from the middle of
        // "15 0 obj" is the tail of another object's header.
        if (!headerStartsToken(start + e.offset)) {
            addDiag(start + e.offset, num, "object header does not start a token");
            return FetchResult::Damaged;
        }
        parser.getObj(obj, aesFlag, encrypted ? fileKey : nullptr, keyLength, num, gen);
        ++readCount;
        readBytes += parser.getPos() - (start + e.offset);
        if (obj->isError()) {
            addDiag(start + e.offset, num, "object is not whole at its offset");
            return FetchResult::Damaged;
        }
        // A keyword where the object's value belongs ("\x1c<" for "<<"):
        // no value of the object reads there.  (An object that holds
        // nothing, "endobj" at once, reads as null, as it does elsewhere.)
        if (obj->isCmd() && !obj->isCmd("endobj")) {
            addDiag(start + e.offset, num, "object holds a keyword where its value belongs");
            obj->free();
            obj->initError();
            return FetchResult::Damaged;
        }
        // A number, name, string or reference followed by other tokens
        // before its "endobj" ("2149 0 n ..." where a table's rows were
        // swapped in): the object holds no one value.
        if (!obj->isStream() && !obj->isDict() && !obj->isArray() && !obj->isCmd("endobj") && !parser.atEnd() &&
            !parser.atEndobjKeyword()) {
            addDiag(start + e.offset, num, "object holds more than one value");
            obj->free();
            obj->initError();
            return FetchResult::Damaged;
        }
        if (own && own->endobj && parser.atEnd()) {
            // Its text took in its own "endobj" (a string that never
            // closes): the object is not given whole.
            addDiag(start + e.offset, num, "object does not close before its own \"endobj\"");
            noteLoose(num);
        }
        if (rowAgrees) keepParsed(num, e, obj, parser.getPos() - (start + e.offset), notes);
        return FetchResult::Found;
    }

    if (e.type == xrefEntryCompressed) {
        if (gen != 0) return FetchResult::Missing;
        int osNum = static_cast<int>(e.offset);
        if (osNum < 0 || osNum >= size || entries[static_cast<size_t>(osNum)].type != xrefEntryUncompressed) {
            addDiag(-1, num, "compressed object whose object stream is not in the file");
            return FetchResult::Damaged;  // object streams are never inside object streams
        }
        std::shared_ptr<ObjectStream> os;
        auto known = objStrCache.find(osNum);
        if (known != objStrCache.end()) {
            known->second.lastUse = ++objStrClock;
            os = known->second.stream;
        } else {
            // Built aside: fetches made while it is built may change the cache.
            os = std::make_shared<ObjectStream>(this, osNum);
            CachedObjectStream& slot = objStrCache[osNum];
            if (slot.stream) objStrCacheBytes -= slot.stream->dataSize();
            slot = CachedObjectStream{os, ++objStrClock};
            objStrCacheBytes += os->dataSize();
            while (objStrCache.size() > kObjStrCacheSize && objStrCacheBytes > kObjStrCacheBytes) {
                auto oldest = objStrCache.begin();
                for (auto it = objStrCache.begin(); it != objStrCache.end(); ++it)
                    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
                objStrCacheBytes -= oldest->second.stream->dataSize();
                objStrCache.erase(oldest);
            }
        }
        if (os->dataBroken()) {
            addDiag(-1, num, "compressed object in an object stream that does not decode whole");
            return FetchResult::Unreadable;
        }
        if (e.gen < 0 || e.gen >= os->getNumObjects() || os->getObjectNumber(e.gen) != num) {
            addDiag(-1, num, "compressed object not in its object stream");
            return FetchResult::Damaged;
        }
        // Held here: fetches made while a member is parsed may change the
        // cache.
        if (findParsed(num, e, obj)) return FetchResult::Found;
        const size_t notes = noteCount();
        GFileOffset text = 0;
        os->getObject(e.gen, num, obj, &text);
        if (obj->isError()) {
            addDiag(-1, num, "compressed object is not whole in its object stream");
            return FetchResult::Damaged;
        }
        keepParsed(num, e, obj, text, notes);
        return FetchResult::Found;
    }
    return FetchResult::Missing;
}

const XRef::ScannedObject* XRef::scannedAt(GFileOffset offset) const {
    if (scanned.empty()) return nullptr;
    auto it = std::lower_bound(scanned.begin(), scanned.end(), offset,
                               [](const ScannedObject& o, GFileOffset at) { return o.offset < at; });
    return it != scanned.end() && it->offset == offset ? &*it : nullptr;
}

bool XRef::getStreamEnd(GFileOffset streamStart, GFileOffset* streamEnd) const {
    if (streamEnds.empty() || streamEnds.back() < streamStart) return false;
    auto it = std::lower_bound(streamEnds.begin(), streamEnds.end(), streamStart);
    // A stream cut short before that end: the end is a later stream's.
    auto cut = std::lower_bound(streamCuts.begin(), streamCuts.end(), streamStart);
    if (cut != streamCuts.end() && *cut < *it) return false;
    *streamEnd = *it;
    return true;
}
