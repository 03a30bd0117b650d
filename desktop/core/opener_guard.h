// opener_guard: what the desktop program may open through the desktop's
// handler.  A list row or a profile can name anything, so paths taken from
// them are opened only when they name an existing regular ".pdf" file or an
// existing folder; links (help, web page, mail) come only from the constants
// below and the program's own paths.
#pragma once
#include <string>

#include "desktop/core/ui.h"

namespace folio_desktop {

// Product texts shown and opened by the Help menu.
extern const char* const kProductName;
extern const char* const kWebAddress;
extern const char* const kSupportAddress;
extern const char* const kSupportSubject;
extern const char* const kSupportGreeting;

// The mail link of "Technical support": "mailto:%s?subject=%s&Body=%s" with
// line breaks of the greeting written as "%0a".
std::string SupportMailLink();

// A row's source (Open Source File) or a split destination folder (Browse
// Destination Folder): opened when it is an existing regular file whose name
// ends in ".pdf" (any case) or an existing folder.  False (nothing opened)
// otherwise.
bool OpenUserPath(Opener& opener, const std::string& path);
// A merge destination file (Browse Destination File, view result): the file
// when it is an existing regular ".pdf" file, else its folder when that
// exists.
bool OpenMergeDestination(Opener& opener, const std::string& path);
// The program's own files (help page, result log): opened when it is an
// existing regular file.
bool OpenOwnFile(Opener& opener, const std::string& path);
// The product's web page and the support mail link.
bool OpenWebPage(Opener& opener);
bool OpenSupportMail(Opener& opener);

// The opener of the real program: xdg-open with the target as its one
// argument, no shell.
class DesktopOpener : public Opener {
public:
    bool Open(const std::string& target) override;
};

}  // namespace folio_desktop
