// folio: the desktop program.  Builds the main window, runs the event loop
// and, once the window has closed, waits for every run to end (a split
// stopped by quitting closes its output and appends its records; a merge
// runs to its end) before it returns 0.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "desktop/core/app.h"
#include "desktop/qt/main_window.h"
#include "desktop/qt/real_documents.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folio"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    const folio_desktop::AppPaths paths = folio_desktop::ResolveAppPaths();
    if (!paths.problem.empty())
        QMessageBox::warning(nullptr, QStringLiteral("folio"), folio_qt::toQ(paths.problem));

    auto docs = folio_qt::MakeRealDocuments();
    folio_qt::WindowServices services;
    services.settings_path = paths.settings_file;
    services.log_path = paths.result_log;
    services.help_path = paths.help_file;
    services.docs = docs.get();
    {
        folio_qt::MainWindow window(services);
        window.show();
        app.exec();
        window.waitForRuns();
    }
    return 0;
}
