#include "engine/filelayer/pdfdoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/filelayer/dict.h"
#include "engine/filelayer/security_handler.h"

namespace {

// Opens a source without waiting (a FIFO would block the open for ever)
// and takes it only when it is a regular file (a device such as /dev/zero
// never ends).  *at_open receives its status.  Null with *why set on
// refusal: the system's reason when the open itself fails ("No such file
// or directory" for a source deleted since it was listed), as the outputs'
// failures give theirs.
FILE* open_source_file(const char* name, const char** why, struct stat* at_open) {
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        *why = err ? std::strerror(err) : "file does not open";
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *at_open = st;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        *why = err ? std::strerror(err) : "file does not open";
    }
    return f;
}

}  // namespace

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
    const char* why = nullptr;
    struct stat st {};
    file = open_source_file(fileName->getCString(), &why, &st);
    if (!file) {
        diag.add(-1, -1, why);
        errCode = errOpenFile;
        return;
    }
    watched = true;
    openSize = static_cast<int64_t>(st.st_size);
    openMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    openCtimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    openDevice = static_cast<int64_t>(st.st_dev);
    openInode = static_cast<int64_t>(st.st_ino);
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
    setClientRecord(nullptr, nullptr);
    delete catalog;
    delete xref;
    delete str;
    if (file) std::fclose(file);
    delete fileName;
}

void PDFDoc::setClientRecord(void* record, void (*release)(void*)) {
    if (clientRecord && clientRelease) clientRelease(clientRecord);
    clientRecord = record;
    clientRelease = release;
}

bool PDFDoc::setup(GString* ownerPassword, GString* userPassword) {
    str->reset();
    checkHeader();

    xref = new XRef(str);
    if (!xref->isOk()) {
        errCode = xref->getErrorCode();
        if (xref->newestRevisionCut())
            diag.add(-1, -1, "the newest revision was cut off among its objects (the file is damaged)");
        return false;
    }
    if (!checkEncryption(ownerPassword, userPassword)) return false;
    const bool rebuiltBefore = xref->wasReconstructed();
    catalog = new Catalog(xref);
    // The table was rebuilt while the tree was read (an object not where
    // the table says), or the tree does not read whole with the table as
    // it is: the tree is read again, all of it from the scanned table.
    bool again = xref->wasReconstructed() && !rebuiltBefore;
    if (!again && (!catalog->isOk() || catalog->getLostPages() > 0) && xref->reconstruct()) again = true;
    if (again) {
        // Its trailer (or the objects found) may show an encryption the
        // first table hid: it is tested before anything is read.
        delete catalog;
        catalog = nullptr;
        if (!xref->isEncrypted() && !checkEncryption(ownerPassword, userPassword)) return false;
        catalog = new Catalog(xref);
    }
    if (!catalog->isOk()) {
        errCode = errBadCatalog;
        return false;
    }
    if (catalog->getLostPages() > 0) {
        // Reading on would leave pages out of every split and merge.
        diag.add(-1, -1, "a page of the page tree cannot be read");
        errCode = errDamaged;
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

bool PDFDoc::findEncryptDict(Object* encrypt) {
    encrypt->initNull();
    Object* trailer = xref->getTrailerDict();
    Object raw;
    if (trailer->isDict()) trailer->dictLookupNF("Encrypt", &raw);
    // In a rebuilt file, another trailer than the one whose /Root is read
    // (an older section's) may name the encryption: a file one of whose
    // trailers names it is encrypted, as other readers take it too.
    if ((raw.isNull() || raw.isNone()) && xref->wasReconstructed()) xref->getTrailerEncrypt()->copy(&raw);
    const bool named = !raw.isNull() && !raw.isNone();
    if (named) {
        raw.fetch(xref, encrypt);
        // Named but unreadable (an offset that is wrong, an object that
        // is missing): the rebuilt table may read it.
        if (!encrypt->isDict() && !xref->wasReconstructed() && xref->reconstruct()) {
            return findEncryptDict(encrypt);
        }
        if (encrypt->isDict()) return true;
    } else if (!xref->wasReconstructed() || xref->trailersDecide()) {
        // Trailers that are whole and name no /Encrypt: not encrypted, even
        // when the file holds an encryption dictionary (one left over from
        // an earlier encryption, say).
        return true;
    }
    // A rebuilt file whose trailer does not name a readable encryption
    // dictionary while the file holds one (the trailer cut or damaged, or
    // none left).
    int candidate = xref->getEncryptCandidate();
    if (candidate >= xref->getSize()) candidate = 0;
    if (candidate > 0) {
        Object found;
        xref->fetch(candidate, xref->getEntry(candidate)->gen, &found);
        Object id, first;
        if (trailer->isDict()) trailer->dictLookup("ID", &id);
        if (found.isDict() && id.isArray() && id.arrayGetLength() >= 1 && id.arrayGet(0, &first)->isString()) {
            found.copy(encrypt);
            return true;
        }
    }
    if (named || candidate > 0) {
        diag.add(-1, -1, "encrypted, but the encryption dictionary or the trailer that names it cannot be read");
        encrypt->initNull();
        return false;
    }
    return true;
}

bool PDFDoc::checkEncryption(GString* ownerPassword, GString* userPassword) {
    Object encrypt;
    if (!findEncryptDict(&encrypt)) {
        // Encrypted, but not readably so: never read as if it were clear.
        errCode = errDamaged;
        return false;
    }
    if (!encrypt.isDict()) return true;
    encrypt.copy(&encryptDict);
    Object* trailer = xref->getTrailerDict();
    SecurityHandler* handler = SecurityHandler::make(this, &encrypt, trailer, &xref->diagnostics());
    if (!handler) {
        errCode = errEncrypted;
        return false;
    }
    bool good = handler->checkEncryption(ownerPassword, userPassword);
    if (good) {
        xref->setEncryption(handler->getPermissionFlags(), handler->getOwnerPasswordOk(), handler->getFileKey(),
                            handler->getFileKeyLength(), handler->getEncVersion(), handler->getAesFlag(),
                            handler->getOwnerKey(), handler->getUserKey(), handler->getFileID(),
                            handler->getEncryptMetadata());
    } else {
        diag.add(-1, -1, "encrypted: the passwords do not open the file");
        errCode = errEncrypted;
    }
    delete handler;
    return good;
}

bool PDFDoc::sourceChanged() const {
    if (!watched || !fileName) return false;
    // By name: the same file (not one put in its place), of the same
    // length, modification time and status-change time as when it was
    // opened.  The status-change time catches a rewrite at the same length
    // whose modification time was put back: no one can set it back.
    struct stat now {};
    if (::stat(fileName->getCString(), &now) != 0) return true;
    const int64_t mtime = static_cast<int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    // The status-change time moves with every write, also one whose
    // modification time was put back afterwards: a large source is read
    // through the file, so such a write may have reached what was read.
    const int64_t ctime = static_cast<int64_t>(now.st_ctim.tv_sec) * 1000000000 + now.st_ctim.tv_nsec;
    return static_cast<int64_t>(now.st_dev) != openDevice || static_cast<int64_t>(now.st_ino) != openInode ||
           static_cast<int64_t>(now.st_size) != openSize || mtime != openMtimeNs || ctime != openCtimeNs;
}

std::vector<Diagnostic> PDFDoc::getDiagnostics() const {
    std::vector<Diagnostic> all = diag.list();
    if (xref) {
        const auto& x = xref->diagnostics().list();
        all.insert(all.end(), x.begin(), x.end());
    }
    return all;
}
