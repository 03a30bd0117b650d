#include "engine/filelayer/pdfdoc.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/filelayer/dict.h"
#include "engine/filelayer/security_handler.h"

PDFDoc::PDFDoc(GString* fileNameA, GString* ownerPassword, GString* userPassword, void* guiDataA)
    : fileName(fileNameA), guiData(guiDataA) {
    if (!fileName) {
        errCode = errOpenFile;
        return;
    }
    // The name is used as given: no case-changed retries (on Linux they
    // would open a different file) and no silent truncation.
    if (fileName->getLength() >= PATH_MAX ||
        std::memchr(fileName->getCString(), 0, static_cast<size_t>(fileName->getLength()))) {
        diag.add(-1, -1, fileName->getLength() >= PATH_MAX ? "file name too long" : "file name contains a NUL byte");
        errCode = errOpenFile;
        return;
    }
    file = std::fopen(fileName->getCString(), "rb");
    if (!file) {
        diag.add(-1, -1, "file does not open");
        errCode = errOpenFile;
        return;
    }
    init(ownerPassword, userPassword);
}

PDFDoc::PDFDoc(FILE* fileA, GString* ownerPassword, GString* userPassword) : file(fileA) {
    if (!file) {
        errCode = errOpenFile;
        return;
    }
    init(ownerPassword, userPassword);
}

void PDFDoc::init(GString* ownerPassword, GString* userPassword) {
    Object none;
    str = new FileStream(file, 0, false, 0, &none);
    ok = setup(ownerPassword, userPassword);
}

PDFDoc::~PDFDoc() {
    delete catalog;
    delete xref;
    delete str;
    if (file) std::fclose(file);
    delete fileName;
}

bool PDFDoc::setup(GString* ownerPassword, GString* userPassword) {
    str->reset();
    checkHeader();

    xref = new XRef(str);
    if (!xref->isOk()) {
        errCode = xref->getErrorCode();
        return false;
    }
    if (!checkEncryption(ownerPassword, userPassword)) {
        errCode = errEncrypted;
        return false;
    }
    catalog = new Catalog(xref);
    if (!catalog->isOk() && xref->reconstruct()) {
        // The table read but named the wrong bytes: try the scanned one.
        delete catalog;
        catalog = new Catalog(xref);
    }
    if (!catalog->isOk()) {
        errCode = errBadCatalog;
        return false;
    }

    int n = xref->getListedSize();
    if (n <= 0) {
        diag.add(-1, -1, "the cross-reference lists no object");
        errCode = errNone;
        return false;
    }
    pageObjects.assign(static_cast<size_t>(n), 0);
    for (int i = 1; i <= catalog->getNumPages(); ++i) {
        Ref* ref = catalog->getPageRef(i);
        if (ref && ref->num >= 0 && ref->num < n) pageObjects[static_cast<size_t>(ref->num)] = 1;
    }
    return true;
}

void PDFDoc::checkHeader() {
    pdfVersion = 0;
    char hdrBuf[1024 + 1];
    int n = 0;
    for (int c; n < 1024 && (c = str->getChar()) != -1;) hdrBuf[n++] = static_cast<char>(c);
    hdrBuf[n] = '\0';
    int i;
    for (i = 0; i <= 1018 && i + 5 <= n; ++i) {
        if (!std::strncmp(&hdrBuf[i], "%PDF-", 5)) break;
    }
    if (i > 1018 || i + 5 > n) {
        diag.add(-1, -1, "no \"%PDF-\" header in the first 1024 bytes");
        return;
    }
    str->moveStart(i);
    // The version: the token after "%PDF-", up to a blank, tab, LF or CR
    // (read from the file: it may run past the first 1024 bytes).
    char ver[32];
    int k = 0;
    str->setPos(str->getStart() + 5);
    for (int c; k < 31 && (c = str->getChar()) != -1;) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
        ver[k++] = static_cast<char>(c);
    }
    ver[k] = '\0';
    // Read with the C locale's rules whatever the process locale is.
    double v = 0;
    int p = 0;
    while (ver[p] >= '0' && ver[p] <= '9') v = v * 10 + (ver[p++] - '0');
    if (ver[p] == '.') {
        double scale = 0.1;
        for (++p; ver[p] >= '0' && ver[p] <= '9'; ++p, scale /= 10) v += (ver[p] - '0') * scale;
    }
    pdfVersion = v;
}

bool PDFDoc::checkEncryption(GString* ownerPassword, GString* userPassword) {
    Object encrypt;
    Object* trailer = xref->getTrailerDict();
    if (trailer->isDict()) trailer->dictLookup("Encrypt", &encrypt);
    if (!encrypt.isDict()) return true;
    SecurityHandler* handler = SecurityHandler::make(this, &encrypt, trailer, &xref->diagnostics());
    if (!handler) return false;
    bool good = handler->checkEncryption(ownerPassword, userPassword);
    if (good) {
        xref->setEncryption(handler->getPermissionFlags(), handler->getOwnerPasswordOk(), handler->getFileKey(),
                            handler->getFileKeyLength(), handler->getEncVersion(), handler->getAesFlag(),
                            handler->getOwnerKey(), handler->getUserKey(), handler->getFileID(),
                            handler->getEncryptMetadata());
    } else {
        diag.add(-1, -1, "encrypted: the passwords do not open the file");
    }
    delete handler;
    return good;
}

std::vector<Diagnostic> PDFDoc::getDiagnostics() const {
    std::vector<Diagnostic> all = diag.list();
    if (xref) {
        const auto& x = xref->diagnostics().list();
        all.insert(all.end(), x.begin(), x.end());
    }
    return all;
}
