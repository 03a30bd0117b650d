// SecurityHandler: reads the /Encrypt dictionary of a source and tests the
// passwords.  StandardSecurityHandler is the only handler: the Standard
// filter with RC4 keys of 40 to 128 bits (revisions 2 and 3) and the version
// 4 crypt filters V2 (RC4) and AESV2 (AES-128), owner and user passwords.
//
// The document makes a handler with make(), calls checkEncryption() with the
// passwords given to it, and on success copies the getters' values into the
// cross-reference; the handler is then deleted.
//
// Ownership: the handler owns its copies of O, U and the file ID; make()
// returns a new handler owned by the caller (null when the dictionary names
// no supported handler).  StandardAuthData owns its password copies.
// Failure values: make() null, authorize() / checkEncryption() false.  Why a
// file was refused goes to the document's diagnostics ("encryption: ...").
#pragma once
#include <string>

#include "engine/filelayer/gstring.h"
#include "engine/filelayer/object.h"

class PDFDoc;
class Diagnostics;

class SecurityHandler {
public:
    // A handler for the /Encrypt dictionary of doc, or null (a filter other
    // than /Standard, or none).
    static SecurityHandler* make(PDFDoc* docA, Object* encryptDictA);
    // The same with the trailer dictionary and the diagnostics given directly
    // (doc may be null).
    static SecurityHandler* make(PDFDoc* docA, Object* encryptDictA, Object* trailerDict, Diagnostics* diag);

    explicit SecurityHandler(PDFDoc* docA) : doc(docA) {}
    virtual ~SecurityHandler() = default;
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // Tries the owner password, then the user password (null: not given; with
    // neither, the empty user password).  True when the file key is known.
    bool checkEncryption(GString* ownerPassword, GString* userPassword);

    // Authorisation data made from the passwords (either may be null).
    virtual void* makeAuthData(GString* ownerPassword, GString* userPassword) = 0;
    // Data obtained by asking the user; null (the reader never asks).
    virtual void* getAuthData() = 0;
    virtual void freeAuthData(void* authData) = 0;
    virtual bool authorize(void* authData) = 0;
    virtual int getPermissionFlags() = 0;
    virtual bool getOwnerPasswordOk() = 0;
    virtual const unsigned char* getFileKey() = 0;
    virtual int getFileKeyLength() = 0;
    virtual int getEncVersion() = 0;
    virtual int getAesFlag() = 0;
    virtual GString* getOwnerKey() = 0;
    virtual GString* getUserKey() = 0;
    virtual GString* getFileID() = 0;
    // False when /EncryptMetadata is false (metadata streams are in clear).
    virtual bool getEncryptMetadata() = 0;

protected:
    void note(const std::string& text);

    PDFDoc* doc;
    Diagnostics* diagnostics = nullptr;
};

struct StandardAuthData {
    StandardAuthData(GString* ownerPasswordA, GString* userPasswordA)
        : ownerPassword(ownerPasswordA), userPassword(userPasswordA) {}
    ~StandardAuthData() {
        delete ownerPassword;
        delete userPassword;
    }
    StandardAuthData(const StandardAuthData&) = delete;
    StandardAuthData& operator=(const StandardAuthData&) = delete;

    GString* ownerPassword;  // owned copy, or null
    GString* userPassword;   // owned copy, or null
};

class StandardSecurityHandler : public SecurityHandler {
public:
    StandardSecurityHandler(PDFDoc* docA, Object* encryptDictA);
    // trailerDict: the trailer whose /ID is hashed; diag: where refusals are
    // noted (either may be null).
    StandardSecurityHandler(PDFDoc* docA, Object* encryptDictA, Object* trailerDict, Diagnostics* diag);
    ~StandardSecurityHandler() override;

    void* makeAuthData(GString* ownerPassword, GString* userPassword) override;
    void* getAuthData() override { return nullptr; }
    void freeAuthData(void* authData) override;
    bool authorize(void* authData) override;
    int getPermissionFlags() override { return permFlags; }
    bool getOwnerPasswordOk() override { return ownerPasswordOk; }
    const unsigned char* getFileKey() override { return fileKey; }
    int getFileKeyLength() override { return fileKeyLength; }
    int getEncVersion() override { return encVersion; }
    int getAesFlag() override { return aesFlag; }
    GString* getOwnerKey() override { return ownerKey; }
    GString* getUserKey() override { return userKey; }
    GString* getFileID() override { return fileID; }
    bool getEncryptMetadata() override { return encryptMetadata; }

    // The dictionary is one this handler supports.
    bool isOk() const { return ok; }
    int getEncRevision() const { return encRevision; }

private:
    void init(Object* encryptDict, Object* trailerDict);
    bool tryPasswords(const GString* ownerPassword, const GString* userPassword);

    int permFlags = 0;
    bool ownerPasswordOk = false;
    unsigned char fileKey[16] = {};
    int fileKeyLength = 0;
    int encVersion = 0;
    int encRevision = 0;
    bool encryptMetadata = true;
    int aesFlag = 0;
    GString* ownerKey = nullptr;
    GString* userKey = nullptr;
    GString* fileID = nullptr;
    bool ok = false;
};
