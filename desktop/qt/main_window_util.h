// Helpers shared by the files of the main window (main_window*.cpp): the
// images drawn in code for its tool buttons.  Private to this folder.
#pragma once
#include <QIcon>

namespace folio_qt {

// Tool-bar images drawn in code: 0 add files, 1 add folder, 2 start, 3 stop.
QIcon toolIcon(int image);
// The always-on-top button: image 0 a pin lying down, image 1 a pin stuck in.
QIcon pinIcon(int image);

}  // namespace folio_qt
