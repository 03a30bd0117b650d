// ZorvoPdfDocument: the document class through which the desktop program
// reads and writes PDF files.  One object is either an input (an existing
// PDF opened through the object model, whose pages can be fetched and whose
// document information can be read) or an output (a new PDF written by the
// engine, into which pages of inputs are copied).  ZorvoPdfPage describes
// one page to add: a page taken from an input by GetPage, or a blank page
// of a given size.
//
// Threads: objects may be created and deleted on several threads at once;
// the object model's settings object is made with the first object of the
// process and deleted with the last, under one process-wide lock.  Each
// object (with the pages it hands out) is used by the thread that made it.
//
// Ownership: an input owns its PDFDoc and its source mirror, an output its
// engine document; Close releases them.  The page returned by GetPage is a
// member of the input and stays valid until its next GetPage, Close or
// deletion.  Passwords and paths stay the caller's.
//
// Failure values (every result is a plain integer or pointer, nothing is
// thrown or printed): 0 for a bad argument or a call in the wrong state;
// OpenInput -1 when the file cannot be opened (missing, damaged, or
// encrypted in a way this system cannot decrypt) and -2 when it is
// encrypted and the passwords given do not open it; GetPage null for a page
// that does not exist.
#pragma once
#include <cstdint>
#include <string>

struct DocContext;
class PDFDoc;
struct ImportStreamMemo;

// A node of a page's item list.  Kinds: 0 text block (payload TextItem,
// engine/stamp/layout_item.h), 1 image file (ImageItem), 2 straight line
// (LineItem), 255 list head.  The payloads of kinds 0 and 1 belong to the
// page and are released with std::free when the list is cleared, with their
// texts (a text item's font name and text, an image item's path and link
// target), which must therefore come from malloc too.  A line item's
// payload stays the caller's.
struct PageItem {
    uint8_t kind;
    void* payload;
    PageItem* next;
};

// Payload of an image item (kind 1).
struct ImageItem {
    int32_t unused0;
    char* path;             // the image file: TIFF, JPEG, GIF or PNG
    int32_t tiff_page;      // page of a multi-page TIFF file
    int32_t x, y;           // position or position codes (job_place_box); 0 is taken as 1
    int32_t width, height;  // points; 0: the image's size in pixels as points
    int32_t unused7;
    int32_t offset_x, offset_y;  // turned with the page rotation
    int32_t rotation;       // degrees, added to the page's rotation
    int32_t place_before;   // over an existing page: 1 before its contents, 0 after
    int32_t scale_x, scale_y;    // percent, used when the width (height) is 0
    int32_t link_kind;      // 1 URI, 2 page of this document, 3 launch, 4 page of another PDF
    char* link_target;      // URI or file
    int32_t link_page;
};

// Payload of a line item (kind 2).
struct LineItem {
    int32_t unused0, unused1;
    int32_t x, y;           // position of the line's box or position codes
    int32_t unused4, unused5;
    uint32_t color;         // COLORREF: red in the lowest byte
    int32_t thickness;      // points; also the height of the line's box
    int32_t offset_x, offset_y;
    int32_t rotation;       // degrees, added to the page's rotation
    int32_t place_before;   // over an existing page: 1 before its contents, 0 after
    int32_t length_width;   // percent of the page width (height on a page turned by 90 or 270)
    int32_t length_height;  // percent of the page height (width when turned); wins over length_width
};

class ZorvoPdfDocument;

class ZorvoPdfPage {
public:
    ZorvoPdfPage();
    ~ZorvoPdfPage();
    ZorvoPdfPage(const ZorvoPdfPage&) = delete;
    ZorvoPdfPage& operator=(const ZorvoPdfPage&) = delete;

    // v >= 1 sets the explicit width (height), first taking the other
    // dimension from the paper table when the size code is 1..12 and the
    // other explicit dimension is below 1; the size code becomes 0 and v is
    // returned.  v < 1 returns the table size of the size code, or the
    // explicit size when the code has none.
    int Width(int v);
    int Height(int v);

    // Frees every item and empties the list.
    void ClearItems();

    int32_t size_code;     // 0 explicit, 1..12 paper table
    int32_t width;         // explicit size in points
    int32_t height;
    PageItem items;        // list head (kind 255)
    PageItem* tail;
    ZorvoPdfDocument* source;   // input the page comes from, null for a blank page
    int32_t source_page;        // 1-based
};

// Paper sizes of the size codes 1..12 (points); 0 by 0 for any other code.
void zorvo_paper_size(int code, int* width, int* height);

class ZorvoPdfDocument {
public:
    explicit ZorvoPdfDocument(int value);
    ~ZorvoPdfDocument();
    ZorvoPdfDocument(const ZorvoPdfDocument&) = delete;
    ZorvoPdfDocument& operator=(const ZorvoPdfDocument&) = delete;

    // 1, or 0 (path null, empty or longer than the system allows, wrong
    // state, or the file cannot be created).
    int CreateOutput(const char* path);
    // 1; 0 bad path or wrong state; -1 cannot be opened; -2 passwords fail.
    int OpenInput(const char* path, const char* owner_password, const char* user_password, int unused);
    // Completes an output, or closes an input: an input that was drawn on
    // gets its incremental update appended, any other is left untouched.
    // Harmless in any state; the object may be opened again afterwards.
    // LastCloseResult tells how it went.
    void Close();
    // Drops an output without completing it: its file is never written and
    // a file already at its path stays as it was.  An input is closed as by
    // Close.  The object may be opened again afterwards.
    void Abandon();
    // 1 when the last Close completed what it had to write (or had nothing
    // to write); -1 when the output or the update of the source could not
    // be written (an input then holds its original bytes).
    int LastCloseResult() const { return last_close; }
    ZorvoPdfPage* GetPage(int page_number);
    // Output: copies a page of an input (1) or appends a blank page of the
    // page's size with the page's items drawn on it (1); 0 for a null page,
    // a page whose input is no longer open, or a page that cannot be copied.
    // Input: where = 1 draws the page's items over page `page_number`; any
    // other value inserts a new page of the page's size at that position
    // (appended when the position is not a page of the source) with the
    // items drawn on it.  Either marks the source changed, so that Close
    // appends an incremental update.  0 for a null page, a page number
    // outside the source (where = 1), or a source that cannot be updated
    // (encrypted with AES, encrypted with a first /ID element that is not 16
    // bytes long, a damaged cross-reference, or pages that are direct
    // objects), or a source file that cannot be replaced as a whole by its
    // update (engine/core/out_append.h: more than one hard link, a folder
    // that is not writable, an owner that cannot be kept...).  The reason
    // is in LastDiagnostic.  Nothing reaches the source file before Close,
    // which replaces it with one rename: after a crash at any moment the
    // file is what was read or the complete update.
    int AddPage(ZorvoPdfPage* page, int where, int page_number);
    // Draws the page's items in list order on the page open in this
    // object's engine document.  0 for a null page, else 1.
    int DrawItems(ZorvoPdfPage* page);
    // 1 when drawn; 0 when the file cannot be read, is of an unknown kind,
    // or is refused (14400 pixels wide or high or more).
    int DrawImageItem(const ImageItem* item);
    // Always 1 (nothing drawn for a null item).
    int DrawLineItem(const LineItem* item);
    int PageCount() const;
    int SetInfo(const char* title, const char* subject, const char* author, const char* keywords,
                const char* creator, const char* producer);
    // Buffers hold 260 bytes.  Plain text is copied up to 259 bytes and a
    // zero byte; UTF-16BE text (FE FF first) up to 258 bytes, cut between
    // characters, and two zero bytes.
    int GetInfo(char* title, char* subject, char* author, char* keywords, char* creator, char* producer) const;
    // Key 177 (kOptionCopyEncryption), on an output: `value` is an opened
    // input whose encryption the output takes over (file key, key length,
    // O, U, P and first /ID element), so that the output opens with the
    // source's user and owner passwords; every object written into it
    // afterwards, copied pages, drawn pages and document information, is
    // encrypted with its own object key.  flag != 0: the output is encrypted
    // exactly when the source is; flag 0: an output already encrypted stays
    // so, and an encrypted source's encryption is taken.  A null value does
    // nothing and gives 1.  1 when done.  0, with the output left as it was
    // (clear unless an earlier call encrypted it): any other key, an object
    // that is not an output or a value that is not an open input, a call
    // after a page was added (those objects are already written in clear),
    // or a source whose encryption this engine does not write: only RC4 of
    // the Standard handler, /V 1 or 2 with /R 2 or 3 (40 to 128 bits), is
    // taken over; AES-128, /V 4 crypt filters and a first /ID element that
    // is not 16 bytes long are refused (AES-256 sources do not open).
    static constexpr int kOptionCopyEncryption = 177;
    int SetOption(int key, void* value, int flag);
    // Copies a page of its input into this output (the only way AddPage
    // copies); 0 when the page is null, has no open input, or fails.
    int CopyPage(DocContext* out, ZorvoPdfPage* page);

    // Why the last OpenInput, CreateOutput or AddPage failed, or why the
    // last Close could not write its output or update (empty after success).
    // A file CreateOutput could not make, and an output a write of which
    // failed (in AddPage or Close), give the system's reason: the text of
    // its error number, such as "No space left on device".
    const std::string& LastDiagnostic() const { return diagnostic; }
    // True for an output a write of which failed (a full disk, a quota, an
    // I/O error): nothing more can be added to it and Close will not write
    // it; LastDiagnostic says why.  False for an input and for an output
    // that is fine (a page refused for its source leaves the output fine).
    bool OutputFailed() const;

    int Rotation() const { return rotation; }
    int Width() const { return width; }
    int Height() const { return height; }
    DocContext* EngineDocument() const { return engine; }
    PDFDoc* XpdfDocument() const { return xpdf; }
    // An input's record of the checks made on its objects while pages are
    // copied from it (import_stream.h); null for an output (for tests).
    const ImportStreamMemo* StreamMemo() const { return stream_memo; }

    ZorvoPdfPage page;

private:
    int32_t state = 0;        // 0 none, 1 output, 2 input
    int32_t creation_value;
    DocContext* engine = nullptr;
    PDFDoc* xpdf = nullptr;
    ImportStreamMemo* stream_memo = nullptr;  // an input's, owned
    int32_t rotation = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t last_close = 1;
    std::string diagnostic;
};

// Number of ZorvoPdfDocument objects alive and whether the settings object
// exists (for tests).
int zorvo_document_use_count();
bool zorvo_document_settings_exist();
