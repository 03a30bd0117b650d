// ObjectStream: the decoded data of one object stream, read once, and its
// members parsed from it whenever they are asked for.
#include "engine/filelayer/xref.h"

#include "engine/core/lex_class.h"

#include "engine/filelayer/dict.h"
#include "engine/filelayer/filters.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/parser.h"

GFileOffset ObjectStream::maxDecodedBytes(GFileOffset fileSize) {
    // Object streams hold object syntax, which compresses a few times at
    // most: 64 times the file size (at least 1 MiB, at most 64 MiB) leaves
    // real files room and stops a stream that inflates without end.
    constexpr GFileOffset kFloor = GFileOffset(1) << 20;
    constexpr GFileOffset kCeiling = GFileOffset(64) << 20;
    if (fileSize < 0) fileSize = 0;
    GFileOffset bound = fileSize > kCeiling / 64 ? kCeiling : fileSize * 64;
    return bound < kFloor ? kFloor : bound;
}

namespace {

// Whether a Flate filter of the chain that ends at `s` met data that does
// not inflate whole.  The chain is as long as the stream's /Filter list.
bool flate_data_broken(Stream* s) {
    while (auto* f = dynamic_cast<FilterStream*>(s)) {
        if (auto* flate = dynamic_cast<FlateStream*>(f); flate && flate->dataBroken()) return true;
        s = f->getNextStream();
    }
    return false;
}

// A window [from, to) on the decoded bytes of an object stream, read by the
// lexer.  Like any window on an object stream it makes no sub-streams and
// does not move: a member that claims to be a stream reads as an error.
class ObjectStreamWindow final : public BaseStream {
public:
    ObjectStreamWindow(std::shared_ptr<const std::vector<unsigned char>> bytes, size_t from, size_t to)
        : BaseStream(none()), bytes_(std::move(bytes)), pos_(from), to_(to < bytes_->size() ? to : bytes_->size()) {}

    Stream* makeSubStream(GFileOffset, bool, GFileOffset, Object*) override { return nullptr; }
    StreamKind getKind() override { return strWeird; }
    void reset() override {}
    int getChar() override { return pos_ < to_ ? (*bytes_)[pos_++] : -1; }
    int lookChar() override { return pos_ < to_ ? (*bytes_)[pos_] : -1; }
    GFileOffset getPos() override { return static_cast<GFileOffset>(pos_); }
    void setPos(GFileOffset, int = 0) override {}
    GFileOffset getStart() override { return 0; }
    void moveStart(GFileOffset) override {}

private:
    static Object* none() {
        static thread_local Object empty;
        return &empty;
    }
    std::shared_ptr<const std::vector<unsigned char>> bytes_;
    size_t pos_;
    size_t to_;
};

}  // namespace

ObjectStream::ObjectStream(XRef* xrefA, int objStrNumA) : xref(xrefA), objStrNum(objStrNumA) {
    Object objStr;
    if (!xref->fetch(objStrNum, 0, &objStr)->isStream()) return;
    Object nObj, firstObj;
    objStr.streamGetDict()->lookup("N", &nObj);
    objStr.streamGetDict()->lookup("First", &firstObj);
    if (!nObj.isInt() || !firstObj.isInt() || nObj.getInt() <= 0 || firstObj.getInt() < 0) {
        xref->addDiag(-1, objStrNum, "object stream without usable /N and /First");
        return;
    }
    int n = nObj.getInt();
    GFileOffset firstA = firstObj.getInt();
    if (n > kMaxObjects) {
        xref->addDiag(-1, objStrNum, "object stream holds more objects than are read from one");
        return;
    }
    const GFileOffset budget = maxDecodedBytes(xref->getFileSize());

    // The decoded data is read once, up to the budget (the last member,
    // which has no end of its own, stops there too); the header and the
    // members are then read from memory.
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    {
        objStr.streamReset();
        Stream* s = objStr.getStream();
        constexpr size_t kChunk = 64 * 1024;
        GFileOffset left = budget;
        bool ended = false;
        while (left > 0) {
            const size_t want = left < static_cast<GFileOffset>(kChunk) ? static_cast<size_t>(left) : kChunk;
            const size_t had = bytes->size();
            bytes->resize(had + want);
            const int k = s->getBlock(bytes->data() + had, static_cast<int>(want));
            bytes->resize(had + static_cast<size_t>(k > 0 ? k : 0));
            left -= k > 0 ? k : 0;
            if (static_cast<size_t>(k) < want) {
                ended = true;
                break;
            }
        }
        // Data that stops at a data error, a wrong check value or a cut
        // gives bytes that may be garbled anywhere (a stored block with a
        // changed byte inflates without complaint until the check): none
        // of its members is the source's for sure.  (Data read no further
        // than the budget is not judged.)
        broken = ended && flate_data_broken(s);
        objStr.streamClose();
        if (broken) {
            xref->addDiag(-1, objStrNum, "object stream data does not decode whole");
            return;
        }
        bytes->shrink_to_fit();
    }

    // Each pair of the header takes at least 4 bytes ("1 0 ").
    if (static_cast<size_t>(n) > bytes->size() / 4 + 1) {
        xref->addDiag(-1, objStrNum, "object stream /N larger than its data");
        return;
    }
    // Filled while the header is read: /N alone never sizes an allocation.
    // The header is read up to its last pair, wherever /First says the
    // members begin.
    std::vector<int> nums;
    std::vector<GFileOffset> offs;
    bool good = true;
    GFileOffset headerEnd = 0;
    {
        Lexer lexer(nullptr, new ObjectStreamWindow(bytes, 0, bytes->size()));
        for (int i = 0; i < n; ++i) {
            Object o1, o2;
            lexer.getObj(&o1);
            lexer.getObj(&o2);
            if (!o1.isInt() || !o2.isInt() || o1.getInt() < 0 || o2.getInt() < 0 ||
                o1.getInt() > XRef::kMaxObjectNumber || (i > 0 && o2.getInt() < offs.back()) ||
                o2.getInt() >= budget) {
                good = false;
                break;
            }
            nums.push_back(o1.getInt());
            offs.push_back(o2.getInt());
        }
        headerEnd = lexer.getPos();
    }
    if (!good || headerEnd < 0) {
        xref->addDiag(-1, objStrNum, "object stream header is malformed");
        return;
    }
    // /First must lie past the header with nothing but white space between;
    // else (a damaged /First) the members begin after the header's white
    // space.
    const GFileOffset size = static_cast<GFileOffset>(bytes->size());
    bool firstRight = firstA >= headerEnd && firstA <= size;
    for (GFileOffset k = headerEnd; firstRight && k < firstA; ++k) {
        firstRight = lex_is_white((*bytes)[static_cast<size_t>(k)]);
    }
    if (!firstRight) {
        GFileOffset k = headerEnd;
        while (k < size && lex_is_white((*bytes)[static_cast<size_t>(k)])) ++k;
        xref->addDiag(-1, objStrNum, "object stream /First does not follow its header");
        firstA = k;
    }
    if (firstA + offs.back() >= budget) {
        xref->addDiag(-1, objStrNum, "object stream header larger than its data may be");
        return;
    }
    data = std::move(bytes);
    first = firstA;
    offsets = std::move(offs);
    objNums = std::move(nums);
    nObjects = n;
}

ObjectStream::~ObjectStream() = default;

Object* ObjectStream::getObject(int objIdx, int objNum, Object* obj, GFileOffset* textLength) {
    if (textLength) *textLength = 0;
    if (objIdx < 0 || objIdx >= nObjects || objNum != objNums[static_cast<size_t>(objIdx)]) return obj->initNull();
    // Each member is read from its own window of the data: from its offset
    // up to the next member's (the last one: up to the end of the data).
    const size_t i = static_cast<size_t>(objIdx);
    const size_t from = static_cast<size_t>(first + offsets[i]);
    const size_t to = i + 1 < offsets.size() ? static_cast<size_t>(first + offsets[i + 1]) : data->size();
    if (textLength) *textLength = to > from ? static_cast<GFileOffset>(to - from) : 0;
    // The member is read under its own number (nothing is decrypted: the
    // object stream was), so that a member whose dictionary or array is
    // still open where its window ends, or that is out of shape, is marked
    // as damaged as a top-level object is, and its pages fail.
    Parser parser(xref, new Lexer(xref, new ObjectStreamWindow(data, from, to)));
    return parser.getObj(obj, 0, nullptr, 0, objNum, 0);
}


bool XRef::isTableStream(int num, const Object& stream) {
    if (!stream.isStream() || num < 0 || num >= size) return false;
    Dict* dict = stream.streamGetDict();
    if (!dict) return false;
    const XRefEntry& e = entries[static_cast<size_t>(num)];
    if (dict->is("XRef") || (e.type == xrefEntryUncompressed && streamSections.count(e.offset))) return true;
    if (!holdersKnown) {
        holders.clear();
        for (const XRefEntry& row : entries)
            if (row.type == xrefEntryCompressed && row.offset != XRefEntry::kUnset) holders.insert(static_cast<int>(row.offset));
        holdersKnown = true;
    }
    if (!holders.count(num)) return false;
    Object n, first;
    dict->lookup("N", &n);
    dict->lookup("First", &first);
    return n.isInt() && first.isInt();
}
