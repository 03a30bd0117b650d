// document: the seam between the runs and list adds and the PDF document
// class.  It has exactly the calls the desktop program makes: open a source,
// its page count and information, create an output, set its information,
// take a page from a source and add it to an output, close.
//
// One object is one source or one output; it is made by a factory, used by
// the thread that made it and deleted after use (the destructor closes).
// Implementations: the real document class (document_real.h, when built)
// and the fake of the tests.
#pragma once
#include <memory>
#include <string>

#include "desktop/core/types.h"

namespace folio_desktop {

// A page taken from a source by GetPage: opaque, owned by the source object,
// valid until the next GetPage on that object or its deletion.  Null is no
// page.
using PdfPageRef = const void*;

class PdfDocument {
public:
    virtual ~PdfDocument() = default;

    // Opens the file at path as a source.  password null: no password; else
    // the text is given as both owner and user password.  Result: 1 or more
    // opened; -1 the file does not open (missing, damaged, not a PDF);
    // -2 encrypted and the password (or its absence) does not open it;
    // 0 refused (empty path, object already open).
    virtual int OpenInput(const std::string& path, const std::string* password) = 0;
    // Pages of the open source; 0 when nothing is open.
    virtual int PageCount() = 0;
    // Copies the source's information entries into *info, each cut to
    // kInfoTextMax bytes; entries the source lacks leave *info unchanged.
    // 1 done; 0 when nothing is open.
    virtual int GetInfo(DocInfo* info) = 0;

    // Creates an output file at path.  Non-zero created; 0 failed (the
    // object then stays unopened and every later call does nothing).
    virtual int CreateOutput(const std::string& path) = 0;
    // Every non-empty field replaces the entry of the document; empty
    // fields leave it.  1 done; 0 when nothing is open.
    virtual int SetInfo(const DocInfo& info) = 0;

    // Page n (1-based) of the open source; null outside 1..PageCount.
    virtual PdfPageRef GetPage(int n) = 0;
    // Copies the page (taken from another object with GetPage) to the end
    // of this output.  1 added; 0 for a null page or when this is no output.
    virtual int AddPage(PdfPageRef page) = 0;
    // After an AddPage that gave 0: true when the page was refused because
    // its source file changed after it was opened (what was read of it may
    // mix two versions of the file, so no page of it can be trusted).
    virtual bool SourceChangedOnAdd() const { return false; }
    // After an AddPage that gave 0: true when the page was refused because
    // a write of this output failed (a full disk, a quota): the output is
    // lost, no later page can be added to it, and Diagnostic gives the
    // system's reason ("No space left on device").  False when the page
    // itself could not be copied (the output stays fine).
    virtual bool OutputFailedOnAdd() const { return false; }

    // Closes a source, or completes and writes an output.  Returns 1 when
    // nothing failed (also when nothing was open; closing twice is
    // harmless), 0 when an output could not be completed (write error):
    // its file is then not left behind.
    virtual int Close() = 0;
    // Drops an output without completing it: no file is written and a file
    // already at its path is left as it was.  A source is closed as by
    // Close.  Harmless when nothing is open.
    virtual void Discard() = 0;

    // Why the last OpenInput, CreateOutput, AddPage or Close failed, in a
    // few words ("" when it worked or nothing more is known); for a write
    // that failed, the system's reason.
    virtual std::string Diagnostic() const { return {}; }
};

// Makes document objects; shared by the UI thread and both workers, so
// Make must be safe to call from several threads at once.
class PdfDocumentFactory {
public:
    virtual ~PdfDocumentFactory() = default;
    virtual std::unique_ptr<PdfDocument> Make() = 0;
};

}  // namespace folio_desktop
