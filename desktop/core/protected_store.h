// protected_store: keeps a secret (the desktop program's default password)
// protected for the current user.
//
// A random 256-bit key lives in the per-user configuration folder
// ($XDG_CONFIG_HOME/folio, else $HOME/.config/folio; folder mode 0700) in
// the file "protected.key" (mode 0600, created exclusively, never replaced
// while it exists).  A secret is sealed with AES-256-GCM under that key and
// written as text: the tag "folio-protected:v1:" followed by base64 of the
// 12-byte nonce, the cipher text and the 16-byte authentication tag.
#pragma once
// Lives in desktop/core (not platform/) so that only the desktop program links OpenSSL.
#include <string>

constexpr const char* kProtectedTag = "folio-protected:v1:";

// True when text carries the tag (it is then a sealed value, not clear text).
bool protected_is_sealed(const std::string& text);

// Seals plain.  True on success with the text in *out; false when the key
// cannot be made or read, or the cipher fails, with the reason in *error.
bool protected_seal(const std::string& plain, std::string* out, std::string* error = nullptr);

// Opens a sealed text.  True with the secret in *plain; false when the text
// is not sealed, is damaged, or the key is missing or another user's.
bool protected_open(const std::string& text, std::string* plain, std::string* error = nullptr);

// The key file's folder: override for tests (empty restores the per-user
// folder).  Not thread-safe against concurrent seal/open calls.
void protected_set_key_dir(const std::string& dir);
std::string protected_key_dir();

// Overwrites the bytes of s with zeros before it is freed.
void protected_wipe(std::string* s);
