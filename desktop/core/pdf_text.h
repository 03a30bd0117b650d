// pdf_text: text typed in the window (UTF-8) as a PDF text string.
#pragma once
#include <string>

namespace folio_desktop {

// The bytes of a PDF text string for utf8: PDFDocEncoding when every
// character has a code there (ASCII text stays as it is), else UTF-16BE
// after the byte-order mark FE FF.  Bytes that are not valid UTF-8 are
// returned unchanged: they are taken as already encoded.
std::string PdfTextString(const std::string& utf8);

}  // namespace folio_desktop
