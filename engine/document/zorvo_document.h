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

// A node of a page's item list.  Kinds: 0 text block, 1 image file,
// 2 straight line, 255 list head.  The payloads of kinds 0 and 1 belong to
// the page and are released with std::free when the list is cleared.
struct PageItem {
    uint8_t kind;
    void* payload;
    PageItem* next;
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
    // Completes an output, or closes an input leaving its file untouched.
    // Harmless in any state; the object may be opened again afterwards.
    void Close();
    ZorvoPdfPage* GetPage(int page_number);
    // Output: copies a page of an input (1) or appends a blank page of the
    // page's size (1); 0 for a null page, a page whose input is no longer
    // open, or a page that cannot be copied.  Input: 0 (drawing on an
    // opened source is not available).
    int AddPage(ZorvoPdfPage* page, int where, int page_number);
    int PageCount() const;
    int SetInfo(const char* title, const char* subject, const char* author, const char* keywords,
                const char* creator, const char* producer);
    // Buffers hold 260 bytes.  Plain text is copied up to 259 bytes and a
    // zero byte; UTF-16BE text (FE FF first) up to 258 bytes, cut between
    // characters, and two zero bytes.
    int GetInfo(char* title, char* subject, char* author, char* keywords, char* creator, char* producer) const;
    // No option is available: 0 for every key (copying a source's
    // encryption into an output is not offered, since copied objects are
    // written in clear).
    int SetOption(int key, void* value, int flag);
    // Copies a page of its input into this output (the only way AddPage
    // copies); 0 when the page is null, has no open input, or fails.
    int CopyPage(DocContext* out, ZorvoPdfPage* page);

    // Why the last OpenInput or CreateOutput failed (empty after success).
    const std::string& LastDiagnostic() const { return diagnostic; }

    int Rotation() const { return rotation; }
    int Width() const { return width; }
    int Height() const { return height; }
    DocContext* EngineDocument() const { return engine; }
    PDFDoc* XpdfDocument() const { return xpdf; }

    ZorvoPdfPage page;

private:
    int32_t state = 0;        // 0 none, 1 output, 2 input
    int32_t creation_value;
    DocContext* engine = nullptr;
    PDFDoc* xpdf = nullptr;
    int32_t rotation = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string diagnostic;
};

// Number of ZorvoPdfDocument objects alive and whether the settings object
// exists (for tests).
int zorvo_document_use_count();
bool zorvo_document_settings_exist();
