/*
 * Implements the profile commands' prompts with Qt widgets. Core strings arrive in the local 8-bit
 * encoding and are converted with text(), and a chosen file name goes back through
 * QFile::encodeName. Every box and dialog is modal through exec() and is parented to parent_.
 * Because parent_ is a QPointer, it reads as null once that widget is destroyed, and the prompts
 * then open as top-level windows.
 */
#include "desktop/qt/profile_prompts.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace folio_qt {

namespace {

QString text(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// "split/merge profile files(*.spf)|*.spf" as a Qt name filter.
QString nameFilter() {
    // The core's filter has the form "text|pattern", and Qt wants only the part before '|'. If
    // there is no '|', indexOf returns -1, and left(-1) returns the whole string unchanged.
    const QString f = QString::fromLatin1(folio_desktop::kProfileFilter);
    return f.left(f.indexOf('|'));
}

std::string pick(QWidget* parent, bool save) {
    QFileDialog dlg(parent);
    dlg.setObjectName(save ? "SaveDialog" : "OpenDialog2");
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, while opening accepts only an existing file.
    // Leaving DontConfirmOverwrite off makes the save dialog ask before it replaces a file.
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(nameFilter());
    dlg.setDefaultSuffix(QString::fromLatin1(folio_desktop::kProfileExtension));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // An empty string is the only result for a cancelled dialog or for one with no selection. A
    // real choice is the first selected file, encoded for the local file system.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dlg.selectedFiles().first()).toStdString();
}

}  // namespace

void QtProfilePrompts::Warn(const std::string& caption, const std::string& body) {
    QMessageBox box(QMessageBox::Warning, text(caption), text(body), QMessageBox::Ok, parent_);
    box.setObjectName("ProfileMessage");
    box.exec();
}

bool QtProfilePrompts::AskYesNo(const std::string& caption, const std::string& body) {
    QMessageBox box(QMessageBox::Warning, text(caption), text(body), QMessageBox::Yes | QMessageBox::No, parent_);
    box.setObjectName("ProfileQuestion");
    // Yes is the default button, so pressing Enter answers yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

std::string QtProfilePrompts::PickSaveFile() { return pick(parent_, true); }
std::string QtProfilePrompts::PickOpenFile() { return pick(parent_, false); }

}  // namespace folio_qt
