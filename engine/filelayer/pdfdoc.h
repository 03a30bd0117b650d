// PDFDoc: opens a source PDF: finds the header (anywhere in the first 1024
// bytes; every offset then counts from it), reads the cross-reference, tests
// the passwords, reads the catalog and builds the page-object table (one
// flag per object number that marks the objects of the catalog's pages).
//
// The file is opened read-only, without waiting, and only when it is a
// regular file (a FIFO or a device is refused with error code 1); a
// rebuild scans it no further than its length at open.  A path longer than PATH_MAX is
// refused (error code 1), never cut.  A file whose trailer names an
// encryption dictionary that cannot be read, or whose rebuilt table finds
// one the damaged trailer lost, is refused (error code 3, or 4 when the
// passwords fail): it is never read as if it were not encrypted.
//
// Ownership: the document owns its file name, open file, base stream,
// cross-reference and catalog; the passwords stay the caller's.
// Failure values: isOk() false with getErrorCode(): 1 the file does not
// open, 2 the catalog is bad, 3 the file is damaged, 4 encrypted and the
// passwords fail, 0 the cross-reference lists no object.  getDiagnostics()
// says why.  Nothing is printed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/filelayer/catalog.h"
#include "engine/filelayer/diagnostics.h"
#include "engine/filelayer/gstring.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"

enum PDFDocError {
    errNone = 0,
    errOpenFile = 1,
    errBadCatalog = 2,
    errDamaged = 3,
    errEncrypted = 4
};

class PDFDoc {
public:
    // Takes fileName; owner / user passwords: null when not given.
    PDFDoc(GString* fileName, GString* ownerPassword = nullptr, GString* userPassword = nullptr,
           void* guiData = nullptr);
    // Reads an already open file (a file in memory from fmemopen, for
    // instance); the document takes it and closes it.
    PDFDoc(FILE* file, GString* ownerPassword, GString* userPassword);
    ~PDFDoc();
    PDFDoc(const PDFDoc&) = delete;
    PDFDoc& operator=(const PDFDoc&) = delete;

    bool isOk() const { return ok; }
    int getErrorCode() const { return errCode; }
    GString* getFileName() const { return fileName; }
    FILE* getFile() const { return file; }
    BaseStream* getBaseStream() const { return str; }
    XRef* getXRef() const { return xref; }
    Catalog* getCatalog() const { return catalog; }
    void* getGUIData() const { return guiData; }
    double getPDFVersion() const { return pdfVersion; }
    int getNumPages() const { return catalog ? catalog->getNumPages() : 0; }
    bool isEncrypted() const { return xref && xref->isEncrypted(); }
    Object* getOutline() { return catalog ? catalog->getOutline() : nullptr; }

    // Page-object table: getPageObjectTableSize() entries (the listed size).
    const int* getPageObjects() const { return pageObjects.empty() ? nullptr : pageObjects.data(); }
    int getPageObjectTableSize() const { return static_cast<int>(pageObjects.size()); }
    bool isPageObject(int num) const {
        return num >= 0 && num < getPageObjectTableSize() && pageObjects[static_cast<size_t>(num)] != 0;
    }

    // The encryption dictionary the passwords were tested against (null
    // when the file is not encrypted or it could not be read).
    Object* getEncryptDict() { return &encryptDict; }

    // True when the file opened by name is no longer the one read: another
    // file under its name, or a different length, modification time or
    // status-change time (nanoseconds).  False for a document made from an
    // open FILE.
    bool sourceChanged() const;

    // The document's own notes followed by the cross-reference's.
    std::vector<Diagnostic> getDiagnostics() const;

    // One record that a reader above the object model keeps of what it
    // learnt of this source's objects (page import's verdicts on page
    // attributes), so that it is decided once per open source.  The
    // document owns it from setClientRecord on and frees it with `release`
    // before anything else of its own; a record set again frees the one
    // before.  Null until set.
    void* getClientRecord() const { return clientRecord; }
    void setClientRecord(void* record, void (*release)(void*));

private:
    void init(GString* ownerPassword, GString* userPassword);
    bool setup(GString* ownerPassword, GString* userPassword);
    void checkHeader();
    bool checkEncryption(GString* ownerPassword, GString* userPassword);
    // The encryption dictionary in *encrypt (null when the file is not
    // encrypted); false when the file is encrypted but the dictionary, or
    // the trailer it needs, cannot be read even after a rebuild.
    bool findEncryptDict(Object* encrypt);

    GString* fileName = nullptr;
    FILE* file = nullptr;
    BaseStream* str = nullptr;
    void* guiData = nullptr;
    double pdfVersion = 0;
    XRef* xref = nullptr;
    Catalog* catalog = nullptr;
    bool ok = false;
    int errCode = errNone;
    std::vector<int> pageObjects;
    Object encryptDict;
    bool watched = false;
    int64_t openSize = 0, openMtimeNs = 0, openCtimeNs = 0, openDevice = 0, openInode = 0;
    Diagnostics diag;
    void* clientRecord = nullptr;
    void (*clientRelease)(void*) = nullptr;
};
