#include "KitCheck.h"
#include "Platform.h"
#include "ProcessHardening.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

// kitcheck [--connect] KIT_DIR: reads a kit folder as the launcher and the runner will and prints what will
// not work (errors) or probably not as meant (warnings), one line each, then a summary per job
// and the counts. Exit status 0 without errors, 1 with errors, 2 for a usage error.
int main(int argc, char* argv[])
{
    Platform::restrictLibrarySearch();
    // Decrypted scripts and the passphrase live in this process's memory: never in a core dump.
    ForbidCoreDumps();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const bool tryConnections = arguments.removeAll(QStringLiteral("--connect")) > 0;
    if (arguments.size() != 2 || arguments[1].startsWith(QLatin1Char('-')) || !QFileInfo(arguments[1]).isDir()) {
        std::fputs("usage: kitcheck [--connect] KIT_DIR\n"
                   "Checks the job files and scripts of a kit folder without changing it.\n"
                   "--connect also tries each job's connection and database from here, as the runner would.\n",
                   stderr);
        return 2;
    }
    KitCheck check(arguments[1]);
    check.setTryConnections(tryConnections);
    const KitReport report = check.run();
    for (const QString& line : report.lines())
        std::printf("%s\n", line.toLocal8Bit().constData());
    return report.hasErrors() ? 1 : 0;
}
