// The dialog forms of folio: folder chooser, the two row editors, the
// document-information editor, the password prompt, the wait box, the
// notice box and the about box.  They only show and collect texts; what a
// row or a setting becomes is decided by desktop/core, and the main window
// fills the dialogs and reads them back.  Widgets carry the names the main
// window and the tests look them up by.  All of them live on the UI thread.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QValidator>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace folio_qt {

class InterFaceEffect;

// Swallows typed characters outside an allowed set (backspace, navigation
// and other keys without text pass).  Text that arrives otherwise (pasted,
// dropped) is checked by CharValidator, which filterKeys installs as well.
class KeyFilter : public QObject {
public:
    // accept(c) decides one typed character.
    using Accept = bool (*)(QChar c);
    KeyFilter(Accept accept, QObject* parent) : QObject(parent), accept_(accept) {}
    static bool rangeChar(QChar c);       // digits , - ;
    static bool digitChar(QChar c);       // digits
    static bool fileNameChar(QChar c);    // anything but \ / : * ? " < > |
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
private:
    Accept accept_;
};
// Accepts a text only when every character of it is allowed; any other
// text (a paste of "Q7b" into a digits box) is refused whole and the box
// keeps what it held.
class CharValidator : public QValidator {
public:
    CharValidator(KeyFilter::Accept accept, QObject* parent) : QValidator(parent), accept_(accept) {}
    State validate(QString& input, int& pos) const override;
private:
    KeyFilter::Accept accept_;
};
// Filters the keys typed into w and validates every text put into it: w is
// a QLineEdit or an editable QComboBox (whose line edit gets the validator).
void filterKeys(QWidget* w, KeyFilter::Accept accept);
// The editable "Per" combo: items 2 to 10, at most 4 digits, digits only.
void setUpPerCombo(QComboBox* c);

// The save dialog for a PDF destination ("pdf" added when no suffix is
// typed); empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& start);
// The open dialog for source files (several, existing); empty when cancelled.
QStringList askOpenFileNames(QWidget* parent);

// TFSelectDir: a folder tree with the filter box and the subfolder check box.
// Closing it any way but OK counts as Cancel.
class SelectDirDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectDirDialog(QWidget* parent);
    // Mode 0 shows the filter box and the check box, 1 only the check box,
    // 2 only the filter box, 3 neither.  Returns true when OK was pressed
    // on a selected folder; then path() is that folder ending with "/".
    // start is the folder selected first (the home folder when empty).
    bool choose(int mode, const QString& start = {});
    QString path() const { return path_; }
    bool ok() const { return ok_; }
    int mode() const { return mode_; }
    // The check box's state; the next use of the dialog starts with it.
    bool includeSubfolders() const { return includeSub_; }
    QTreeView* tree() const { return tree_; }
    InterFaceEffect* skin() const { return skin_; }
private:
    void okClicked();
    QTreeView* tree_;
    QFileSystemModel* model_;
    QComboBox* filter_;
    QCheckBox* sub_;
    InterFaceEffect* skin_;
    QString path_;
    bool ok_ = false;
    int mode_ = 0;
    bool includeSub_ = true;
};

// TDlgSplitEdit
class SplitEditDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit SplitEditDialog(QWidget* parent);
    QLabel* Pages;
    QLineEdit* SourceEdit;
    QRadioButton* SplitBySingle;
    QRadioButton* RadioButton1;   // "Per"
    QComboBox* ComboBox1;
    QRadioButton* SplitByPage;
    QLineEdit* SplitParameters;
    QLineEdit* DestinationFolder;
    QLineEdit* OutputBase;
    void selectSingle();
    void selectPer();
    void selectPages();
signals:
    void helpRequested();
    void browseRequested();
private:
    InterFaceEffect* skin_ = nullptr;
};

// TDlgMergeEdit
class MergeEditDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit MergeEditDialog(QWidget* parent);
    QLabel* Pages;
    QLineEdit* SourceEdit;
    QRadioButton* SplitBySingle;  // "All Pages"
    QRadioButton* SplitByPage;
    QLineEdit* SplitParameters;
    QLineEdit* DestinationFolder; // holds the destination file
    void selectAll();
    void selectPages();
private:
    InterFaceEffect* skin_ = nullptr;
};

// TDlgDocInfo1
class DocInfoDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit DocInfoDialog(QWidget* parent);
    QLineEdit* DefaultDocTitle;
    QLineEdit* DefaultDocSubject;
    QLineEdit* DefaultDocAuthor;
    QLineEdit* DefaultDocKeywords;
    QLineEdit* DefaultDocCreator;
private:
    InterFaceEffect* skin_ = nullptr;
};

// TDlgPassword: keeps the last typed password for the next use.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent);
    QLineEdit* edit_filename;
    QLineEdit* edit_password;
};

// Moves dialog so that it stands centred over the window of over.
void centreOver(QWidget* dialog, QWidget* over);
// Centres a dialog kept for the whole run over its parent's window every
// time it is shown (it would otherwise open where it was last, or at the
// screen's corner).
void centreOnEveryShow(QWidget* dialog);

// TWaitDlg: shown without a modal loop around adds of many files.
class WaitDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit WaitDialog(QWidget* parent);
    void showNow();
private:
    InterFaceEffect* skin_ = nullptr;
};

// TDlgError: the notice and question box.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit NoticeDialog(QWidget* parent);
    // Shows the text with OK (and Cancel when asked); true when OK was pressed.
    bool showNotice(const QString& text, bool withCancel);
    QLabel* labContent2;
    QPushButton* btnOK;
    QPushButton* btnCancel;
private:
    InterFaceEffect* skin_ = nullptr;
};

// TDlgAbout
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    InterFaceEffect* skin() const { return skin_; }
    explicit AboutDialog(QWidget* parent);
signals:
    void linkRequested(const QString& which);  // "web" or "mail"
private:
    InterFaceEffect* skin_ = nullptr;
};

}  // namespace folio_qt
