// What the program may open through the desktop's handler; see opener_guard.h.
#include "desktop/core/opener_guard.h"

#include "platform/platform.h"
#include "platform/probe.h"

namespace folio_desktop {

const char* const kProductName = "Folio PDF Split and Merge";
const char* const kWebAddress = "https://folio.example.org/";
const char* const kSupportAddress = "support@folio.example.org";
const char* const kSupportSubject = "Folio PDF Split and Merge support";
const char* const kSupportGreeting = "Hello,\n\n";

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool pdf_name(const std::string& p)
{
    if (p.size() < 4) return false;
    const char* t = p.c_str() + p.size() - 4;
    return t[0] == '.' && lower(t[1]) == 'p' && lower(t[2]) == 'd' && lower(t[3]) == 'f';
}

bool safe_text(const std::string& p)
{
    if (p.empty() || p.size() > PLAT_PATH_MAX) return false;
    for (char c : p)
        if (c == '\0' || c == '\n' || c == '\r') return false;
    return true;
}

// The handler takes its argument as a file name; a name starting with "-"
// would read as an option, so such a relative name gets "./".
std::string as_argument(const std::string& p) { return p[0] == '-' ? "./" + p : p; }

// A value of the link's query: every byte but letters, digits and "-._~"
// percent-encoded (a line break becomes "%0a", a space "%20"), so that the
// link is a valid URL the desktop's handler takes as it is.
std::string query_value(const char* text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string SupportMailLink()
{
    return std::string("mailto:") + kSupportAddress + "?subject=" + query_value(kSupportSubject) +
           "&Body=" + query_value(kSupportGreeting);
}

bool OpenUserPath(Opener& opener, const std::string& path)
{
    if (!safe_text(path)) return false;
    PlatProbeKind k = plat_probe_kind(path);
    if (k == PlatProbeKind::Folder || (k == PlatProbeKind::Regular && pdf_name(path)))
        return opener.Open(as_argument(path));
    return false;
}

bool OpenMergeDestination(Opener& opener, const std::string& path)
{
    if (!safe_text(path)) return false;
    if (plat_probe_kind(path) == PlatProbeKind::Regular && pdf_name(path)) return opener.Open(as_argument(path));
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (plat_probe_kind(folder) == PlatProbeKind::Folder) return opener.Open(as_argument(folder));
    return false;
}

bool OpenOwnFile(Opener& opener, const std::string& path)
{
    if (!safe_text(path) || plat_probe_kind(path) != PlatProbeKind::Regular) return false;
    return opener.Open(as_argument(path));
}

bool OpenWebPage(Opener& opener) { return opener.Open(kWebAddress); }
bool OpenSupportMail(Opener& opener) { return opener.Open(SupportMailLink()); }

bool DesktopOpener::Open(const std::string& target) { return plat_open_with_shell(target); }

}  // namespace folio_desktop
