#include "ExecutorFactory.h"
#include "Platform.h"
#include "ProcessHardening.h"
#include "StopSignals.h"
#include "TForm1.h"
#include "TextTable.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    ForbidCoreDumps();
    // Before any thread exists, so that every thread leaves the stop signals to the watcher.
    StopSignals::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Excuteur de scripts"));
    // The main window decides when the program ends (closing sequence or termination).
    QApplication::setQuitOnLastWindowClosed(false);
    TextTable::loadFrenchTexts();

    TForm1 form(RunnerStart{QApplication::arguments().mid(1), Platform::programDir(), createScriptExecutor, {}});
    form.show();
    return app.exec();
}
