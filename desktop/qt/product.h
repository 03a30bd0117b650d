// The product's texts shown by the window, the about box and the help menu.
// The web and mail addresses are the only links the program opens besides
// its own help page and its own result log.
#pragma once
#include <QString>

namespace folio_qt {
inline const QString kProductName = QStringLiteral("folio");
inline const QString kProductVersion = QStringLiteral("1.0");
inline const QString kProductMaker = QStringLiteral("The folio developers");
inline const QString kProductWeb = QStringLiteral("https://folio.example.org/");
inline const QString kSupportMail = QStringLiteral("support@folio.example.org");
inline const QString kSupportSubject = QStringLiteral("folio technical support");
inline const QString kSupportGreeting = QStringLiteral("Hello,\n\n");
}  // namespace folio_qt
