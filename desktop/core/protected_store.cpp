// The per-user protected store of the default password; see protected_store.h.
#include "desktop/core/protected_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/probe.h"

namespace {

// The key is 32 bytes, as AES-256 needs, and load_key accepts a key file only when its size is
// exactly this.
constexpr size_t kKeyBytes = 32;
// The GCM nonce length is set explicitly with EVP_CTRL_GCM_SET_IVLEN on both seal and open, so the
// two sides always agree on it.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr const char* kKeyFile = "protected.key";

// A function-local static, so the lock exists at first use. Seal and open hold it across load_key,
// so two threads of this process never race to create the key file.
std::mutex& store_lock()
{
    static std::mutex m;
    return m;
}
// The test override that key_folder reads. It is only touched under store_lock.
std::string& key_dir_override()
{
    static std::string d;
    return d;
}

void set_error(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of up to 3 bytes becomes 4 characters, and a short last group is padded with '='.
// Example: 4 bytes give 8 characters, the last two of them "==".
std::string b64_encode(const unsigned char* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        unsigned v = p[i] << 16;
        if (i + 1 < n) v |= p[i + 1] << 8;
        if (i + 2 < n) v |= p[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kB64[v & 63] : '=';
    }
    return out;
}

// Accepts only text whose length is a multiple of 4. '=' may appear only at the third or fourth
// place of the last group, and no data character may follow it. Any other character fails the
// whole decode.
bool b64_decode(const std::string& s, std::vector<unsigned char>* out)
{
    out->clear();
    if (s.size() % 4 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i + k];
            // A NUL is refused before the lookup, because strchr would match the table's own
            // terminator.
            const char* f = c ? std::strchr(kB64, c) : nullptr;
            unsigned d;
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                d = 0;
                ++pad;
            } else if (f && !pad) {
                d = static_cast<unsigned>(f - kB64);
            } else {
                return false;
            }
            v = (v << 6) | d;
        }
        out->push_back(static_cast<unsigned char>(v >> 16));
        // Two '=' leave one byte of the group, one '=' leaves two, and none leaves three.
        if (pad < 2) out->push_back(static_cast<unsigned char>(v >> 8));
        if (pad < 1) out->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// The caller must hold store_lock. The override gets a trailing '/' so that kKeyFile can be
// appended directly.
std::string key_folder()
{
    if (!key_dir_override().empty()) {
        std::string d = key_dir_override();
        if (d.back() != '/') d += '/';
        return d;
    }
    return plat_user_config_dir();
}

// Retries on EINTR. End of file before n bytes counts as failure, so a short key file is never
// accepted.
bool read_exact(int fd, unsigned char* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Loads the key, making it when create is set and none exists.  The file is
// created exclusively, so two programs starting at once cannot replace each
// other's key: the loser reads the winner's.
bool load_key(unsigned char key[kKeyBytes], bool create, std::string* error)
{
    std::string dir = key_folder();
    if (dir.empty()) {
        set_error(error, "no per-user folder for the protected store");
        return false;
    }
    // The result is ignored: an existing folder is fine, and any real failure shows up at the open
    // below.
    if (create) ::mkdir(dir.c_str(), 0700);  // the test override may not exist yet
    std::string path = dir + kKeyFile;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link as the key file. O_NONBLOCK keeps a FIFO from
        // blocking the open, and the S_ISREG check then refuses it.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st;
            // The key is taken only from a regular file owned by this user, with no group or other
            // permission bits and exactly kKeyBytes long.
            bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeyBytes) &&
                      read_exact(fd, key, kKeyBytes);
            ::close(fd);
            if (!ok) set_error(error, path + ": not a private key file of this user");
            return ok;
        }
        // protected_open passes create false, so a missing key is an error there rather than a new
        // key that could not open old values.
        if (errno != ENOENT || !create) {
            set_error(error, path + ": " + std::strerror(errno));
            return false;
        }
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Another process created the file between the two opens. The second pass reads its
            // key.
            if (errno == EEXIST) continue;  // made by someone else meanwhile: read it
            set_error(error, path + ": " + std::strerror(errno));
            return false;
        }
        unsigned char fresh[kKeyBytes];
        bool ok = RAND_bytes(fresh, sizeof fresh) == 1;
        size_t done = 0;
        while (ok && done < kKeyBytes) {
            ssize_t w = ::write(fd, fresh + done, kKeyBytes - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += static_cast<size_t>(w);
        }
        // The key reaches the disk before any value sealed under it is returned.
        if (::fsync(fd) != 0) ok = false;
        if (::close(fd) != 0) ok = false;
        if (!ok) {
            ::unlink(path.c_str());
            OPENSSL_cleanse(fresh, sizeof fresh);
            set_error(error, path + ": the key could not be written");
            return false;
        }
        std::memcpy(key, fresh, kKeyBytes);
        OPENSSL_cleanse(fresh, sizeof fresh);
        return true;
    }
    // Reached only when both passes lost: the file appeared during the exclusive create and was
    // gone or refused again on the second read.
    set_error(error, path + ": cannot be read");
    return false;
}

}  // namespace

// rfind from position 0 is a prefix test.
bool protected_is_sealed(const std::string& text) { return text.rfind(kProtectedTag, 0) == 0; }

void protected_set_key_dir(const std::string& dir)
{
    std::lock_guard<std::mutex> hold(store_lock());
    key_dir_override() = dir;
}

std::string protected_key_dir()
{
    std::lock_guard<std::mutex> hold(store_lock());
    return key_folder();
}

void protected_wipe(std::string* s)
{
    if (!s) return;
    // The bytes are overwritten before clear. For an empty string there is nothing to overwrite.
    if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
    s->clear();
}

bool protected_seal(const std::string& plain, std::string* out, std::string* error)
{
    std::lock_guard<std::mutex> hold(store_lock());
    unsigned char key[kKeyBytes];
    if (!load_key(key, true, error)) return false;
    unsigned char nonce[kNonceBytes];
    // Each seal draws a fresh random nonce, so sealing the same secret twice gives different texts
    // under the same key.
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        OPENSSL_cleanse(key, sizeof key);
        set_error(error, "no random bytes");
        return false;
    }
    // Layout: nonce, then cipher text of the same length as plain, then tag. An empty secret gives
    // 28 bytes, which is 40 base64 characters after the tag text.
    std::vector<unsigned char> buf(kNonceBytes + plain.size() + kTagBytes);
    std::memcpy(buf.data(), nonce, kNonceBytes);
    bool ok = false;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    if (c && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(c, nullptr, nullptr, key, nonce) == 1 &&
        EVP_EncryptUpdate(c, buf.data() + kNonceBytes, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c, buf.data() + kNonceBytes + len, &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagBytes, buf.data() + kNonceBytes + plain.size()) == 1)
        ok = true;
    EVP_CIPHER_CTX_free(c);
    // The key copy on the stack is cleared on both paths.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        OPENSSL_cleanse(buf.data(), buf.size());
        set_error(error, "the cipher failed");
        return false;
    }
    *out = std::string(kProtectedTag) + b64_encode(buf.data(), buf.size());
    return true;
}

bool protected_open(const std::string& text, std::string* plain, std::string* error)
{
    if (!protected_is_sealed(text)) {
        set_error(error, "not a protected value");
        return false;
    }
    std::vector<unsigned char> buf;
    // The text is decoded before the lock is taken. Anything shorter than nonce plus tag cannot be
    // a sealed value.
    if (!b64_decode(text.substr(std::strlen(kProtectedTag)), &buf) || buf.size() < kNonceBytes + kTagBytes) {
        set_error(error, "damaged protected value");
        return false;
    }
    std::lock_guard<std::mutex> hold(store_lock());
    unsigned char key[kKeyBytes];
    if (!load_key(key, false, error)) return false;
    size_t n = buf.size() - kNonceBytes - kTagBytes;
    std::string out(n, '\0');
    bool ok = false;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // The expected tag is set before the final step, and EVP_DecryptFinal_ex fails when it does
    // not match.
    if (c && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(c, nullptr, nullptr, key, buf.data()) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len, buf.data() + kNonceBytes,
                          static_cast<int>(n)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagBytes, buf.data() + kNonceBytes + n) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1)
        ok = true;
    EVP_CIPHER_CTX_free(c);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        // Plaintext decrypted before a tag mismatch is wiped and never returned.
        protected_wipe(&out);
        set_error(error, "the protected value does not open with this user's key");
        return false;
    }
    *plain = std::move(out);
    return true;
}
