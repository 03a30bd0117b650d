// document_real: the document seam over the engine's document class
// (ZorvoPdfDocument), for the real program and the end-to-end tests.
//
// An output is complete only when its file was written and renamed into
// place by Close: the adapter's Close returns the document class's own
// account of it (LastCloseResult).
#pragma once
#include <memory>

#include "desktop/core/document.h"

namespace folio_desktop {

// The factory of real documents; null when the program was built without
// the engine's document library.  Safe to share between threads.
std::unique_ptr<PdfDocumentFactory> MakeZorvoDocumentFactory();

}  // namespace folio_desktop
