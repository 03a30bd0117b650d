// XRef: the cross-reference of a source PDF.  Finds the newest section
// through "startxref", reads tables and cross-reference streams along /Prev
// and /XRefStm, rebuilds the table by scanning the file when that fails,
// keeps the trailer dictionary, fetches indirect objects (decrypting them
// once setEncryption was called) and serves compressed objects from a cached
// object stream.
//
// ObjectStream: the objects of one compressed object stream.
//
// Ownership: the XRef does not own its base stream (the document does); it
// owns its entries, trailer dictionary, cached object stream and key copies.
// Failure values: isOk() false with getErrorCode() 3 (damaged) when no
// usable cross-reference was found; fetch() gives a null object for anything
// missing, free, mismatched or unreadable.  Diagnostics collects the reasons.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/filelayer/diagnostics.h"
#include "engine/filelayer/object.h"
#include "engine/filelayer/stream.h"

class Parser;

enum XRefEntryType { xrefEntryFree, xrefEntryUncompressed, xrefEntryCompressed };

struct XRefEntry {
    static constexpr GFileOffset kUnset = -1;
    GFileOffset offset;  // kUnset = not set; compressed: object stream number
    int gen;             // compressed: index in the object stream
    XRefEntryType type;
};

class ObjectStream {
public:
    // Work done for one object stream is bounded: at most kMaxObjects
    // members, and at most maxDecodedBytes(file size) bytes of its data are
    // read (a small stream that inflates to gigabytes is read no further).
    static constexpr int kMaxObjects = 100000;
    static GFileOffset maxDecodedBytes(GFileOffset fileSize);

    // Reads the stream's data into memory and its header; a member is
    // parsed whenever it is asked for.
    ObjectStream(XRef* xref, int objStrNum);
    ~ObjectStream();
    ObjectStream(const ObjectStream&) = delete;
    ObjectStream& operator=(const ObjectStream&) = delete;

    int getObjStrNum() const { return objStrNum; }
    // The object at index, parsed from the data, when its stored number is
    // objNum; else null.  *textLength (when given): bytes of its window.
    Object* getObject(int objIdx, int objNum, Object* obj, GFileOffset* textLength = nullptr);
    int getNumObjects() const { return nObjects; }
    int getObjectNumber(int objIdx) const { return objNums[static_cast<size_t>(objIdx)]; }
    // Bytes of decoded data held.
    size_t dataSize() const { return data ? data->size() : 0; }
    // True when the stream's data does not decode whole (a Flate data
    // error, a wrong check value, data cut short): no member is read from
    // it, and every member counts as broken.
    bool dataBroken() const { return broken; }

private:
    XRef* xref;
    int objStrNum;
    int nObjects = 0;
    bool broken = false;
    std::shared_ptr<const std::vector<unsigned char>> data;  // decoded bytes
    GFileOffset first = 0;                 // /First: where the members begin
    std::vector<GFileOffset> offsets;      // of each member, from first
    std::vector<int> objNums;
};

class XRef {
public:
    // Largest object number accepted from a file.
    static constexpr int kMaxObjectNumber = 8388607;
    // Entries a table may hold whatever the file's size (as the engine's
    // reader allows small files).
    static constexpr int64_t kSmallFileTable = 65536;

    explicit XRef(BaseStream* str);
    ~XRef();
    XRef(const XRef&) = delete;
    XRef& operator=(const XRef&) = delete;

    bool isOk() const { return ok; }
    int getErrorCode() const { return errCode; }

    void setEncryption(int permFlags, bool ownerPasswordOk, const unsigned char* fileKey, int keyLength,
                       int encVersion, int aesFlag, const GString* ownerKey, const GString* userKey,
                       const GString* fileID, bool encryptMetadata = true);
    bool isEncrypted() const { return encrypted; }
    int getPermFlags() const { return permFlags; }
    bool getOwnerPasswordOk() const { return ownerPasswordOk; }
    const unsigned char* getFileKey() const { return fileKey; }
    int getKeyLength() const { return keyLength; }
    int getEncVersion() const { return encVersion; }
    int getAesFlag() const { return aesFlag; }
    bool getEncryptMetadata() const { return encryptMetadata; }
    GString* getOwnerKey() const { return ownerKey; }
    GString* getUserKey() const { return userKey; }
    GString* getFileID() const { return fileID; }

    Object* getTrailerDict() { return &trailerDict; }
    int getRootNum() const { return rootNum; }
    int getRootGen() const { return rootGen; }
    Object* getCatalog(Object* obj) { return fetch(rootNum, rootGen, obj); }
    Object* getDocInfo(Object* obj);
    Object* getDocInfoNF(Object* obj);

    int getNumObjects() const { return size; }
    int getSize() const { return size; }
    int getListedSize() const { return listedSize; }
    GFileOffset getLastXRefPos() const { return lastXRefPos; }
    GFileOffset getStart() const { return start; }
    // Bytes of the file from the start of the PDF, as measured at open.
    GFileOffset getFileSize() const { return fileSize; }
    XRefEntry* getEntry(int i) { return &entries[static_cast<size_t>(i)]; }
    BaseStream* getBaseStream() const { return str; }
    // True when the rebuild made the table.
    bool wasReconstructed() const { return rebuilt; }
    // Whether the table was rebuilt with no table of the file's kept under
    // it (none read at open): the rebuild's scan alone tells what the file
    // holds.  Never becomes true part of the way through a run.
    bool rebuiltWithoutTable() const { return rebuilt && !tableKept; }
    // After a rebuild: the number of the last object in the file that is an
    // encryption dictionary (a dictionary with a /Filter name and /O and /U
    // strings), 0 when there is none.  A file whose trailer was lost still
    // shows that it is encrypted through it.
    int getEncryptCandidate() const { return encryptCandidate; }
    // After a rebuild: the /Encrypt entry, as written, of the newest
    // trailer found that has one (a "trailer" dictionary or a
    // cross-reference stream's); null when no trailer found names one.
    Object* getTrailerEncrypt() { return &trailerEncrypt; }
    // After a rebuild: whether the trailers found tell if the file is
    // encrypted, because the newest of them is whole: its dictionary closes
    // before anything else of the file begins, and an /Encrypt key in it
    // has its value.  A trailer cut short may have lost its /Encrypt; a
    // file whose trailers are all lost or cut is judged by its encryption
    // candidate instead.
    bool trailersDecide() const { return trailersWhole; }
    // Whether the rebuild failed because the newest revision was cut off
    // among its objects: objects stand after the last "startxref" with no
    // cross-reference section of their own after them.
    bool newestRevisionCut() const { return cutAmongObjects; }
    // After a rebuild: whether a reference to object num, which the rebuilt
    // table does not hold, is one the format reads as null rather than an
    // object the rebuild may have lost: object 0 (never in use), a number
    // above the largest the file may use, or one at or above the trailer's
    // /Size that no table lists and the scan did not find, nor anything
    // above it.  False for any number the file could hold (below /Size, or
    // below a number a table lists or the scan found).
    bool absentAfterRebuild(int num);
    // After a rebuild: whether object num was read through a row the scan
    // made, its table row (when there was a table) not leading to it whole.
    bool foundOnlyByRebuild(int num) const {
        return rebuilt && num >= 0 && num < size && entries[static_cast<size_t>(num)].type != xrefEntryFree &&
               (!tableKept || rowsFromScan.count(num) != 0);
    }
    // After a rebuild: whether a section read whole frees num while the
    // file holds an object of that number before that section (an older
    // revision's, which an update deleted).
    bool freedOverOlderObject(int num) const { return !freedOverScan.empty() && freedOverScan.count(num) != 0; }
    // Rebuilds the table by scanning the file, once per document (a table
    // whose offsets are wrong reads but names the wrong bytes).  False when
    // it was tried before or finds no trailer with /Root; the table read
    // before then stays.
    bool reconstruct();

    // An object the table lists but that is not found whole where it says
    // (its own header, number and generation, at the offset) makes the
    // table be rebuilt by scanning the file (once per document), and is
    // read from the rebuilt table.  Null when it still cannot be read; it
    // then counts as broken.
    Object* fetch(int num, int gen, Object* obj);
    // True when the table lists object num but it could not be read whole
    // (a null from fetch that is damage, not a free or missing object).
    bool isBroken(int num) const { return broken.count(num) != 0; }
    // True when a dictionary of object num was read past tokens that are no
    // key or value (a name where a key belongs, a keyword as a value), or
    // ended at a key that lost its value (right before ">>", or before a
    // token that does not read): the object is not given whole, though it
    // reads as a dictionary.
    bool isLoose(int num) const { return loose.count(num) != 0; }
    void noteLoose(int num) { loose.insert(num); }
    // True when object num holds a dictionary closed by "]" or an array
    // closed by ">>", or a token that does not read inside a dictionary or
    // an array: readers differ on what it reads as (some take the whole
    // object for null), so no copy of it is the source's.
    bool isOutOfShape(int num) const { return outOfShape.count(num) != 0; }
    void noteOutOfShape(int num) { outOfShape.insert(num); }
    // True when a literal string of object num does not close inside the
    // object (it runs to the end of the data or into the next object the
    // table places; see Lexer): the object reads without it and what
    // followed it in the object, and is not given whole.
    bool hasUnclosedString(int num) const { return unclosedStrings.count(num) != 0; }
    void noteUnclosedString(int num) { unclosedStrings.insert(num); }
    // True when object num's own dictionary was followed by a token other
    // than "stream" or "endobj" (a damaged "stream", perhaps).
    bool hasKeywordAfterDict(int num) const { return keywordAfterDict.count(num) != 0; }
    void noteKeywordAfterDict(int num) { keywordAfterDict.insert(num); }
    // True when object num, fetched as the stream `stream`, is one the
    // table is read through: an object stream that a compressed row of
    // the table names (with the /N and /First of one), or a cross-reference
    // stream (one read as a section, or whose /Type is /XRef).  Its data is
    // the file's structure, never a page's content or resource: such a
    // reference is damage (two headers' numbers swapped, say).
    bool isTableStream(int num, const Object& stream);
    // Whether fetch may rebuild the table (not while the table is being
    // read, nor where the caller keeps the table it read).
    void setRepairs(bool on) { repairs = on; }

    // Bytes of object text whose parsed values are kept for fetching again.
    static constexpr GFileOffset kParsedBudget = GFileOffset(2) << 20;
    // Objects whose parsed value is kept now (for tests).
    size_t parsedCount() const { return parsed.size(); }
    // Objects read from the file's bytes by fetch (not from a kept value or
    // an object stream), and the bytes their reading took, from each
    // header to where the parser stopped (for tests: the work of an open).
    int64_t objectsRead() const { return readCount; }
    int64_t bytesRead() const { return readBytes; }

    // The first line beginning "endstream" at or after streamStart (only
    // after a rebuild).
    bool getStreamEnd(GFileOffset streamStart, GFileOffset* streamEnd) const;

    Diagnostics& diagnostics() { return diag; }
    void addDiag(GFileOffset offset, int objNum, const char* text) { diag.add(offset, objNum, text); }

private:
    // The offset after the last "startxref"; 0 when there is none, -1 when
    // a newer revision follows it (the file was cut short).
    GFileOffset getStartXref();
    bool readXRef(GFileOffset* pos);
    bool readXRefTable(Parser* parser, GFileOffset* pos);
    bool readXRefStream(Stream* xrefStr, GFileOffset* pos);
    bool readXRefStreamSection(Stream* xrefStr, const int* w, int first, int n);
    bool constructXRef();
    // Rows a section that reads whole (at sectionPos) sets free, kept for
    // the rebuild (freedRows).
    void noteFreedRows(const std::vector<std::pair<int, XRefEntry>>& rows, GFileOffset sectionPos);
    // After the scan: a number that a section read frees is absent where
    // the scan found it only in bytes before that section, under a
    // generation no higher than the free row's (an update deleted it; the
    // bytes are the older revision's).
    void keepFreedRows();
    // After the scan: whether an object found after `from` is a
    // cross-reference stream.
    bool streamSectionAfter(GFileOffset from);
    bool growEntries(int64_t newSize, bool exact);
    // Notes (mislisted) a row of object num, at off, where the whole
    // header of an object of another number stands: the row is listed
    // under the wrong number (a subsection's first number changed, say),
    // and the object of that other number may have lost its newest row.
    // Reads that header only.  Kept aside until the section is read
    // (resolveMislistedRows): a number with a row of its own in that
    // section or a newer one has its newest row.
    void noteMislistedRow(int num, GFileOffset off);
    void resolveMislistedRows();
    // After a rebuild: the objects that may be object streams (the scan
    // met stream data in them) are read and their members indexed; those
    // that may be encryption dictionaries are read to find the candidate.
    void indexObjectStreams();
    // How one reading of an object went: found; missing (free, not listed,
    // another generation: a null object); damaged (the table lists it but
    // it is not there whole).
    // Unreadable: damaged in a way a rebuild does not mend (a member of an
    // object stream whose data does not decode whole).
    enum class FetchResult { Found, Missing, Damaged, Unreadable };
    FetchResult fetchOnce(int num, int gen, Object* obj);
    // The kept verdict of object num gen that did not read, when its entry
    // is still the one it was read through: obj becomes the error or null
    // it read as.
    bool findVerdict(int num, int gen, Object* obj);
    void keepVerdict(int num, int gen, const Object& obj);
    // Whether the byte before `at` ends a token (white space, a delimiter,
    // or the start of the file), so that a header read at `at` is whole.
    bool headerStartsToken(GFileOffset at);
    // The rebuild made while objects are fetched (keepSound: the rows that
    // lead to their object whole are kept, see keepSoundRows) or asked for
    // by reconstruct (the scanned table as it is); when it finds no trailer
    // the table read before stays.
    bool repairByRebuild(bool keepSound);
    // After a rebuild made because one row did not lead to its object: a
    // row of the table read before (`old`) that leads to its own object,
    // whole, is kept, a member of an object stream too.  The rebuild mends
    // only the rows that do not, so an object already read (a page, say)
    // never turns into another definition of its number found elsewhere in
    // the file, nor into null.  A number that table frees or does not list
    // stays absent, even where the scan finds an object of that number: a
    // page copied before the rebuild read it as null.
    // Rows of numbers in `mislistedOld` are not kept; those numbers take
    // the scan's object.
    void keepSoundRows(const std::vector<XRefEntry>& old, const std::unordered_map<int, GFileOffset>& mislistedOld);
    void forgetParsed();
    size_t noteCount() const;
    // A kept value of object num read through entry e: copied into obj.
    bool findParsed(int num, const XRefEntry& e, Object* obj);
    // Keeps obj (read through e from `text` bytes) when it is a value (not
    // a stream, a null or a token) and no note was added since there were
    // `notes`.
    void keepParsed(int num, const XRefEntry& e, Object* obj, GFileOffset text, size_t notes);
    static GFileOffset strToOffset(const char* s);

    BaseStream* str;
    GFileOffset start;
    std::vector<XRefEntry> entries;
    int size = 0;
    int listedSize = 0;
    int rootNum = -1, rootGen = -1;
    bool ok = true;
    int errCode = 0;
    bool rebuilt = false;
    bool rebuildTried = false;
    // While the rebuild builds its table (the scan, the indexing of object
    // streams, the rows kept from the table read before): an object read
    // then may need one the table does not hold yet (a /Length kept in an
    // object stream not yet indexed), so a reading that fails then is no
    // verdict on the object.
    bool building = false;
    bool tableKept = false;  // the rebuild kept the rows of a table read before it
    std::unordered_set<int> rowsFromScan;   // in use through a row the table did not give
    std::unordered_set<int> freedOverScan;  // see freedOverOlderObject
    bool repairs = false;
    std::unordered_set<int> broken;
    std::unordered_set<int> loose;
    std::unordered_set<int> outOfShape;
    std::unordered_set<int> unclosedStrings;
    std::unordered_set<int> keywordAfterDict;
    // Numbers whose header stands at a row of another number, with that
    // row's offset (the first found, newest section first).  Fetching
    // such an object through any other row is damage: the table is
    // rebuilt and the newest object of the number read.
    std::unordered_map<int, GFileOffset> mislisted;
    std::vector<std::pair<int, GFileOffset>> pendingMislisted;
    int encryptCandidate = 0;
    Object trailerEncrypt;
    bool trailersWhole = false;
    bool cutAmongObjects = false;
    Object trailerDict;
    GFileOffset lastXRefPos = 0;
    std::vector<GFileOffset> streamEnds;
    // Where the rebuild found a stream cut short: the start of the object
    // that follows its data, in file order (such a stream has no end of
    // its own, and the next stream end is another stream's).
    std::vector<GFileOffset> streamCuts;
    // The objects the rebuild found, in file order: where each header
    // stands, where its text ends (past "endobj", or where the next object,
    // a section or the end of the file begins), and what the scan saw in
    // it.  An object read through a row at such a header is read from
    // those bytes only: a string that never closes inside it does not take
    // in the rest of the file.
    struct ScannedObject {
        GFileOffset offset;
        GFileOffset end;
        bool endobj;      // its text ends with its own "endobj"
        bool stream;      // stream data follows its dictionary
        bool cryptKeys;   // its dictionary has /O and /U keys
    };
    std::vector<ScannedObject> scanned;
    const ScannedObject* scannedAt(GFileOffset offset) const;
    // Free rows of the sections read whole: number, generation and the
    // section's position; the rows of the cross-reference stream being
    // read.
    struct FreedRow {
        int num;
        int gen;
        GFileOffset section;
    };
    std::vector<FreedRow> freedRows;
    // Numbers the newest section listing them places in an update, after
    // the section its /Prev leads to (older: that section's position).
    struct UpdatedRow {
        int num;
        GFileOffset older;
    };
    std::vector<UpdatedRow> updatedRows;
    std::unordered_set<int> rowsOnOtherHeaders;  // numbers whose row leads to another number's header
    // After a rebuild: a number an update lists that the scan found only
    // before the older section (an older revision's object) is lost.
    void keepUpdatedRows();
    std::vector<std::pair<int, XRefEntry>> streamFreed;
    // Recently used object streams, newest first (a page and its resources
    // often sit in different object streams): at least kObjStrCacheSize,
    // and more while their decoded data adds up to at most kObjStrCacheBytes
    // (the page tree is read at open, and the pages again when copied).
    static constexpr size_t kObjStrCacheSize = 16;
    static constexpr size_t kObjStrCacheBytes = size_t(8) << 20;
    struct CachedObjectStream {
        std::shared_ptr<ObjectStream> stream;
        uint64_t lastUse;
    };
    std::unordered_map<int, CachedObjectStream> objStrCache;
    size_t objStrCacheBytes = 0;
    uint64_t objStrClock = 0;
    void forgetObjectStreams();
    std::unordered_set<GFileOffset> visitedSections;
    // Offsets of the sections read that are cross-reference streams.
    std::unordered_set<GFileOffset> streamSections;
    // The object streams compressed rows name, made from the table when
    // first asked for after it changed.
    std::unordered_set<int> holders;
    bool holdersKnown = false;
    // Parsed values of objects (anything but streams and nulls), by
    // number, with the entry they were read through: a split fetches the
    // fonts, widths and descriptors its pages share once per output.  Kept
    // while their text adds up to at most kParsedBudget bytes; then the
    // table starts again.  Values are shared (reference counted), never
    // changed after the parse.
    struct ParsedObject {
        XRefEntryType type;
        GFileOffset offset;
        int gen;
        GFileOffset bytes;  // text length counted against the budget
        Object value;
    };
    std::unordered_map<int, ParsedObject> parsed;
    GFileOffset parsedBytes = 0;
    // Objects that did not read (an error or a null that is damage), by
    // number, with the entry and generation they were read through: a few
    // bytes each, at most one per number of the table.  Dropped with the
    // parsed values when the table changes (a rebuild, decryption).
    struct BrokenVerdict {
        XRefEntryType type;
        GFileOffset offset;
        int entryGen;
        int gen;
        bool error;
    };
    std::unordered_map<int, BrokenVerdict> verdicts;
    int fetchDepth = 0;
    std::vector<int> fetching;  // objects being fetched, outermost first
    GFileOffset fileSize = 0;
    int64_t readCount = 0;
    int64_t readBytes = 0;

    bool encrypted = false;
    int permFlags = 0xfffc;
    bool ownerPasswordOk = false;
    unsigned char fileKey[16] = {};
    int keyLength = 0;
    int encVersion = 0;
    int aesFlag = 0;
    bool encryptMetadata = true;
    GString* ownerKey = nullptr;
    GString* userKey = nullptr;
    GString* fileID = nullptr;

    Diagnostics diag;
};
