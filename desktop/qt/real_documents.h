// The document factory of the program: the real PDF document class when the
// engine's document library is built, else a factory whose documents open
// nothing (every source is listed with 0 pages and fails in its run).
#pragma once
#include <memory>

#include "desktop/core/document.h"

namespace folio_qt {
std::unique_ptr<folio_desktop::PdfDocumentFactory> MakeRealDocuments();
}
