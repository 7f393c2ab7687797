#pragma once

#include <QString>
#include <QStringList>

// Finds the runner program the way Windows finds the program of a command line that names no
// folder: the launcher's own folder first, then the current directory, then each folder of PATH.
// The first file of that name wins, even when it cannot be started.
class RunnerLocator {
public:
    explicit RunnerLocator(QString launcherDir);

    QStringList searchFolders() const;
    // Absolute path of the runner, or empty when no folder holds one.
    QString locate() const;

private:
    QString m_launcherDir;
};
