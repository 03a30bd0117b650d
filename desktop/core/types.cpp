/*
 * Keeps a password's bytes from lingering once they are replaced. Every assignment, set and clear
 * first zeroes the old text through wipe. A move also clears its source, so a password's text is
 * not left behind in the moved-from object.
 */
#include "desktop/core/types.h"

#include <cstring>

namespace folio_desktop {

void SecretString::wipe()
{
    // volatile stores so the zeroing is not dropped as a dead store.
    volatile char* p = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
    text_.clear();
}

SecretString& SecretString::operator=(const SecretString& o)
{
    // Without this check, assigning an object to itself would wipe the text before copying it,
    // leaving an empty text.
    if (this != &o) {
        wipe();
        text_ = o.text_;
        has_ = o.has_;
    }
    return *this;
}

SecretString& SecretString::operator=(SecretString&& o) noexcept
{
    if (this != &o) {
        wipe();
        text_ = std::move(o.text_);
        has_ = o.has_;
        // The source is left with no password, so its has() is false, not true with an empty text.
        o.clear();
    }
    return *this;
}

void SecretString::set(const std::string& text)
{
    wipe();
    text_ = text;
    has_ = true;
}

void SecretString::clear()
{
    wipe();
    has_ = false;
}

}  // namespace folio_desktop
