#include "DisplayFallback.h"
#include "ExitStatus.h"
#include "HeadlessLauncher.h"
#include "Platform.h"
#include "ProcessHardening.h"
#include "StopSignals.h"
#include "TfrmPrincipale.h"

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>

namespace {

int runFromCommandLine(int argc, char* argv[])
{
    // Before any thread exists: SIGTERM, SIGINT and SIGHUP are taken by the launcher's watcher.
    StopSignals::install();
    QCoreApplication application(argc, argv);
    return HeadlessLauncher(Platform::programDir()).run(QCoreApplication::arguments().mid(1));
}

} // namespace

int main(int argc, char* argv[])
{
    Platform::restrictLibrarySearch();
    std::setlocale(LC_ALL, "");
    // An unattended --all must never stop on a crash dialog that waits for a click.
    ForbidCoreDumps();
    // Arguments: the launcher works from the command line, with or without a display.
    if (argc > 1)
        return runFromCommandLine(argc, argv);
    if (!DisplayFallback::displayNamed()) {
        std::fputs(HeadlessLauncher::usage().constData(), stderr);
        return static_cast<int>(ExitStatus::UsageError);
    }

    DisplayFallback fallback;
    QApplication application(argc, argv);
    fallback.restore();   // the runners see the environment unchanged
    if (fallback.fellBack(QGuiApplication::platformName())) {
        // The display named could not be opened: no window, and nothing is touched.
        std::fputs(HeadlessLauncher::usage().constData(), stderr);
        return static_cast<int>(ExitStatus::UsageError);
    }
    // The launcher's window has no caption, and neither its title bar nor its task bar button
    // shows text. Qt gives an untitled window the application's name, so that name is a blank.
    QApplication::setApplicationName(QStringLiteral(" "));
    TfrmPrincipale frmPrincipale;
    frmPrincipale.show();
    const int status = application.exec();
    return status != 0 ? status : frmPrincipale.exitStatus();
}
