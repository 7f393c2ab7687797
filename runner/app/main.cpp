#include "CommandLine.h"
#include "DisplayFallback.h"
#include "ApplierFactory.h"
#include "ExitStatus.h"
#include "Platform.h"
#include "ProcessHardening.h"
#include "StopSignals.h"
#include "TForm1.h"
#include "TerminalFrontEnd.h"
#include "TerminalStatus.h"
#include "TerminalText.h"
#include "TextTable.h"

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <memory>

namespace {

const QString kNoWindow = QStringLiteral("--no-window");
const QString kStatus = QStringLiteral("--status");
const QString kJson = QStringLiteral("--json");

const char kUsage[] =
    "Usage: sqlrunner [--no-window] JOB.ini | SCRIPT.sql | SCRIPT.rblv\n"
    "       sqlrunner --status [--json] JOB.ini\n"
    "Applies the scripts of a job file (or a single script) to the database and writes the run\n"
    "log beside the program.\n"
    "  --no-window  run from the terminal: what the window would show goes to standard output\n"
    "               (also the case when no display can be opened)\n"
    "  --status     say what a run of the job would do on its database, per script, and do\n"
    "               nothing: no lock, no log, no report, nothing run or deleted\n"
    "  --json       with --status: the same as JSON on standard output\n"
    "  -h, --help   print this help\n"
    "Exit status: 0 all applied, 1 something not applied, 2 the run could not complete,\n"
    "3 stopped by a signal, 4 another run of this kit under way, 5 usage error.\n"
    "With --status: 0 a run would change nothing, 6 a run would apply or resume scripts,\n"
    "1 a run would apply nothing but not end with 0, 2 the status could not be read, 5 usage error.\n";

int runWithoutWindow(int argc, char* argv[], const QStringList& arguments)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Excuteur de scripts"));
    TerminalFrontEnd frontEnd(arguments, Platform::programDir(), createScriptApplier);
    return frontEnd.run();
}

} // namespace

int main(int argc, char* argv[])
{
    Platform::restrictLibrarySearch();
    ForbidCoreDumps();
    std::setlocale(LC_ALL, "");
    // Before any thread exists, so that every thread leaves the stop signals to the watcher.
    StopSignals::install();

    const CommandLine line = CommandLine::parse(Platform::programArguments(argc, argv), {kNoWindow, kStatus, kJson});
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!line.unknownOption.isEmpty()) {
        std::fprintf(stderr, "sqlrunner: unknown option %s\n%s", TerminalText::encode(line.unknownOption).constData(),
                     kUsage);
        return static_cast<int>(ExitStatus::UsageError);
    }
    if (line.has(kStatus)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Excuteur de scripts"));
        return TerminalStatus(Platform::programDir()).run(line.arguments, line.has(kJson));
    }
    if (line.has(kNoWindow) || !DisplayFallback::displayNamed())
        return runWithoutWindow(argc, argv, line.arguments);

    {
        DisplayFallback fallback;
        QApplication app(argc, argv);
        fallback.restore();   // the programs the runner starts see the environment unchanged
        if (!fallback.fellBack(QGuiApplication::platformName())) {
            QApplication::setApplicationName(QStringLiteral("Excuteur de scripts"));
            // The main window decides when the program ends (closing sequence or termination).
            QApplication::setQuitOnLastWindowClosed(false);
            TextTable::loadFrenchTexts();

            TForm1 form(RunnerStart{line.arguments, Platform::programDir(), createScriptApplier, {}});
            form.show();
            return app.exec();
        }
    }
    // The display named could not be opened.
    return runWithoutWindow(argc, argv, line.arguments);
}
