// The message boxes and file dialogs of the profile commands ("&Save
// Profile...", "&Load Profile..."): exclamation-icon boxes with OK or with
// Yes and No, and the profile save and open dialogs (filter
// "split/merge profile files(*.spf)", ".spf" added to a name typed without
// an extension, an existing file confirmed before it is replaced).
#pragma once
#include <QPointer>
#include <QWidget>

#include "desktop/core/profile.h"

namespace folio_qt {

class QtProfilePrompts : public folio_desktop::ProfilePrompts {
public:
    explicit QtProfilePrompts(QWidget* parent) : parent_(parent) {}
    void Warn(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::string PickSaveFile() override;
    std::string PickOpenFile() override;
private:
    QPointer<QWidget> parent_;
};

}  // namespace folio_qt
