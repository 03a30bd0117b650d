// SecurityHandler and StandardSecurityHandler: the /Encrypt dictionary of
// the Standard filter and the password tests.
#include "engine/filelayer/security_handler.h"

#include <cmath>
#include <cstring>

#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/diagnostics.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

// Describes an object for a diagnostic: a name keeps its slash, a missing or null object reads
// "none", and any other kind reads "a " plus its type name.
std::string nameOrKind(const Object& o) {
    if (o.isName()) return std::string("/") + o.getName();
    if (o.isNone() || o.isNull()) return "none";
    return std::string("a ") + o.getTypeName();
}

// /P as written: an integer, or (for writers that store the 32 bits
// unsigned, such as 4294967292) an integral real, taken modulo 2^32.
bool permissionsOf(const Object& p, int* out) {
    // An integer /P is taken as it stands.
    if (p.isInt()) {
        *out = p.getInt();
        return true;
    }
    if (p.isReal()) {
        double d = p.getReal();
        // A real is refused when it is not finite, has a fraction, or lies beyond 2^53, the range
        // where a double holds every integer exactly. For example, 4294967292.0 becomes the int64
        // 4294967292, then the uint32 4294967292, and is returned as -4. A negative real such as
        // -4.0 also comes out as -4.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) return false;
        auto v = static_cast<int64_t>(d);
        *out = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        return true;
    }
    return false;
}

// The single-byte (Latin-1) form of a UTF-8 password with non-ASCII
// characters, all below U+0100; false when there is no such other form.
bool latin1Form(const GString* pw, std::string* out) {
    // A null password has no other form.
    if (!pw) return false;
    const std::string& s = pw->str();
    out->clear();
    bool nonAscii = false;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
            continue;
        }
        // Two-byte sequences C2 80 .. C3 BF are U+0080 .. U+00FF.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // The lead byte's low two bits become the top two bits of the value. For example, C3
            // A9 gives (3 << 6) | 0x29 = 0xE9.
            out->push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
            ++i;
            nonAscii = true;
            continue;
        }
        // Any other byte of 0x80 or above gives no single-byte form. That covers a lead byte other
        // than C2 or C3, a stray continuation byte, or a sequence cut short at the end.
        return false;
    }
    // A password that is all ASCII returns false: its single-byte form is the same bytes, so
    // authorize does not try it a second time.
    return nonAscii;
}

}  // namespace

void SecurityHandler::note(const std::string& text) {
    // Refusals carry no position (-1, -1). Without diagnostics the text is dropped.
    if (diagnostics) diagnostics->add(-1, -1, text.c_str());
}

SecurityHandler* SecurityHandler::make(PDFDoc* docA, Object* encryptDictA) {
    XRef* xref = docA ? docA->getXRef() : nullptr;
    // A null document gives a null trailer and null diagnostics, which the handler accepts.
    return make(docA, encryptDictA, xref ? xref->getTrailerDict() : nullptr, xref ? &xref->diagnostics() : nullptr);
}

SecurityHandler* SecurityHandler::make(PDFDoc* docA, Object* encryptDictA, Object* trailerDict, Diagnostics* diag) {
    Object filter;
    // filter stays none when the dictionary is missing, is not a dictionary or has no /Filter, so
    // the refusal then reads "none".
    if (encryptDictA && encryptDictA->isDict()) encryptDictA->dictLookup("Filter", &filter);
    // The handler is returned even when init refuses the dictionary. That shows later as isOk()
    // false and authorize() false.
    if (filter.isName("Standard")) return new StandardSecurityHandler(docA, encryptDictA, trailerDict, diag);
    if (diag) {
        std::string text = "encryption: security handler " + nameOrKind(filter) + " is not supported";
        diag->add(-1, -1, text.c_str());
    }
    return nullptr;
}

bool SecurityHandler::checkEncryption(GString* ownerPassword, GString* userPassword) {
    // Authorisation data is made only when a password is given. With neither, authorize(null)
    // tries empty passwords, because tryPasswords passes null pointers with length 0.
    void* authData = (ownerPassword || userPassword) ? makeAuthData(ownerPassword, userPassword) : nullptr;
    bool ok = authorize(authData);
    if (authData) freeAuthData(authData);
    // Up to three more tries with data from getAuthData. StandardSecurityHandler returns null
    // there, so the loop ends on its first pass.
    for (int i = 0; !ok && i < 3; ++i) {
        authData = getAuthData();
        if (!authData) break;
        ok = authorize(authData);
        freeAuthData(authData);
    }
    return ok;
}

StandardSecurityHandler::StandardSecurityHandler(PDFDoc* docA, Object* encryptDictA) : SecurityHandler(docA) {
    XRef* xref = docA ? docA->getXRef() : nullptr;
    // The diagnostics are set before init so that init's refusals are noted.
    diagnostics = xref ? &xref->diagnostics() : nullptr;
    init(encryptDictA, xref ? xref->getTrailerDict() : nullptr);
}

StandardSecurityHandler::StandardSecurityHandler(PDFDoc* docA, Object* encryptDictA, Object* trailerDict,
                                                 Diagnostics* diag)
    : SecurityHandler(docA) {
    diagnostics = diag;
    init(encryptDictA, trailerDict);
}

StandardSecurityHandler::~StandardSecurityHandler() {
    // The key is wiped through a volatile pointer so the stores are not dropped as dead writes
    // before the memory is freed.
    volatile unsigned char* k = fileKey;
    for (size_t i = 0; i < sizeof fileKey; ++i) k[i] = 0;
    delete ownerKey;
    delete userKey;
    delete fileID;
}

void StandardSecurityHandler::init(Object* encryptDict, Object* trailerDict) {
    // Both are reset first so that every early return leaves a refused handler.
    ok = false;
    aesFlag = 0;
    if (!encryptDict || !encryptDict->isDict()) {
        note("encryption: /Encrypt is not a dictionary");
        return;
    }
    Object v, r, len, o, u, p;
    encryptDict->dictLookup("V", &v);
    encryptDict->dictLookup("R", &r);
    encryptDict->dictLookup("Length", &len);
    encryptDict->dictLookup("O", &o);
    encryptDict->dictLookup("U", &u);
    encryptDict->dictLookup("P", &p);

    if (!v.isInt() || !r.isInt()) {
        note("encryption: /V or /R is not an integer");
        return;
    }
    // V or R of 5 or more is refused here, before the 32-byte /O and /U check, so those files get
    // this note rather than the length note.
    if (v.getInt() >= 5 || r.getInt() >= 5) {
        note("encryption: AES-256 (V " + std::to_string(v.getInt()) + ", R " + std::to_string(r.getInt()) +
             ") is not supported");
        return;
    }
    int perms = 0;
    if (!o.isString() || o.getString()->getLength() != 32 || !u.isString() || u.getString()->getLength() != 32) {
        note("encryption: /O or /U is not a string of 32 bytes");
        return;
    }
    if (!permissionsOf(p, &perms)) {
        note("encryption: /P is not an integer");
        return;
    }

    encVersion = v.getInt();
    encRevision = r.getInt();
    // Revision 2, or a missing /Length, gives a 5-byte key. Otherwise bits are divided by 8:
    // /Length 128 gives 16, and /Length 100 gives 12.
    if (encRevision == 2 || !len.isInt()) {
        fileKeyLength = 5;
    } else {
        fileKeyLength = len.getInt() / 8;
    }
    encryptMetadata = true;

    // The V2 and AESV2 crypt filters are mapped onto version 2, revision 3, so the version check
    // below accepts them and the same key computation is used.
    if (encVersion == 4 && encRevision == 4) {
        Object cf, stmF, strF;
        encryptDict->dictLookup("CF", &cf);
        encryptDict->dictLookup("StmF", &stmF);
        encryptDict->dictLookup("StrF", &strF);
        if (!cf.isDict() || !stmF.isName() || !strF.isName()) {
            note("encryption: V 4 without /CF, /StmF and /StrF");
            return;
        }
        // The handler produces one key and one AES flag, so streams and strings must share the
        // same filter.
        if (strcmp(stmF.getName(), strF.getName()) != 0) {
            note("encryption: different crypt filters for streams (" + nameOrKind(stmF) + ") and strings (" +
                 nameOrKind(strF) + ") are not supported");
            return;
        }
        Object filter;
        cf.dictLookup(stmF.getName(), &filter);
        if (!filter.isDict()) {
            note("encryption: crypt filter " + nameOrKind(stmF) + " is not in /CF");
            return;
        }
        Object cfm, cfLength;
        filter.dictLookup("CFM", &cfm);
        filter.dictLookup("Length", &cfLength);
        if (cfm.isName("V2") || cfm.isName("AESV2")) {
            encVersion = 2;
            encRevision = 3;
            if (cfm.isName("AESV2")) {
                aesFlag = 1;
                // AES-128 keys are 16 bytes whatever /Length says.
                fileKeyLength = 16;
            } else if (cfLength.isInt()) {
                // Writers give this /Length in bytes or in bits.
                int n = cfLength.getInt();
                // For example, 16 gives 16 bytes, 128 gives 16 and 40 gives 5. Values 17 to 39
                // give -1, and the 5..16 check below refuses them.
                fileKeyLength = n <= 16 ? n : (n >= 40 ? n / 8 : -1);
            }
        } else {
            note("encryption: crypt filter method " + nameOrKind(cfm) + " is not supported");
            return;
        }
        Object em;
        encryptDict->dictLookup("EncryptMetadata", &em);
        // /EncryptMetadata is read only for V 4. Otherwise it stays true.
        if (em.isBool()) encryptMetadata = em.getBool();
    }

    if (!((encVersion == 1 || encVersion == 2) && (encRevision == 2 || encRevision == 3))) {
        note("encryption: Standard V " + std::to_string(v.getInt()) + ", R " + std::to_string(r.getInt()) +
             " is not supported");
        return;
    }
    // fileKey holds 16 bytes, so longer keys are refused, as are keys under 5 bytes.
    if (fileKeyLength < 5 || fileKeyLength > 16) {
        note("encryption: key length " + std::to_string(fileKeyLength) + " bytes is outside 5..16");
        return;
    }
    permFlags = perms;
    // The handler owns these copies and deletes them in its destructor.
    ownerKey = o.getString()->copy();
    userKey = u.getString()->copy();

    Object id, id0;
    if (trailerDict && trailerDict->isDict()) trailerDict->dictLookup("ID", &id);
    if (id.isArray() && id.arrayGetLength() > 0) id.arrayGet(0, &id0);
    // A missing /ID gives an empty file ID, which is hashed as zero bytes.
    fileID = id0.isString() ? id0.getString()->copy() : new GString();
    // ok becomes true only after every check has passed.
    ok = true;
}

void* StandardSecurityHandler::makeAuthData(GString* ownerPassword, GString* userPassword) {
    // The data holds its own copies, so the caller keeps ownership of the passwords it passed.
    return new StandardAuthData(ownerPassword ? ownerPassword->copy() : nullptr,
                                userPassword ? userPassword->copy() : nullptr);
}

void StandardSecurityHandler::freeAuthData(void* authData) { delete static_cast<StandardAuthData*>(authData); }

// Passes the raw password bytes to the key computation, which fills fileKey and ownerPasswordOk. A
// null password is passed as a null pointer with length 0.
bool StandardSecurityHandler::tryPasswords(const GString* ownerPassword, const GString* userPassword) {
    auto bytes = [](const GString* s) {
        return s ? reinterpret_cast<const unsigned char*>(s->getCString()) : nullptr;
    };
    return Decrypt::makeFileKey(encVersion, encRevision, fileKeyLength,
                                reinterpret_cast<const unsigned char*>(ownerKey->getCString()),
                                reinterpret_cast<const unsigned char*>(userKey->getCString()), permFlags,
                                reinterpret_cast<const unsigned char*>(fileID->getCString()), fileID->getLength(),
                                bytes(ownerPassword), ownerPassword ? ownerPassword->getLength() : 0,
                                bytes(userPassword), userPassword ? userPassword->getLength() : 0, fileKey,
                                encryptMetadata, &ownerPasswordOk);
}

bool StandardSecurityHandler::authorize(void* authData) {
    // A refused dictionary never authorises. init has already noted why.
    if (!ok) return false;
    auto* data = static_cast<StandardAuthData*>(authData);
    const GString* owner = data ? data->ownerPassword : nullptr;
    const GString* user = data ? data->userPassword : nullptr;
    if (tryPasswords(owner, user)) return true;
    // A password typed as UTF-8 may have been stored in its single-byte form.
    std::string o1, u1;
    // Each password is converted separately. One without a single-byte form keeps its original
    // bytes in the retry; for example, owner C3 A9 is retried as E9 while the user password stays
    // as given.
    bool ownerAlt = latin1Form(owner, &o1), userAlt = latin1Form(user, &u1);
    if (ownerAlt || userAlt) {
        // These strings live on the stack and last only for the retry call.
        GString ownerL(o1), userL(u1);
        if (tryPasswords(ownerAlt ? &ownerL : owner, userAlt ? &userL : user)) return true;
    }
    note("encryption: the passwords given do not open the file");
    return false;
}
