/*
 * Builds the folder list anew for each search, so a changed current directory or PATH counts the
 * next time, and stops at the first match.
 */
#include "RunnerLocator.h"

#include "Platform.h"

#include <QDir>
#include <QFileInfo>

RunnerLocator::RunnerLocator(QString launcherDir)
    : m_launcherDir(std::move(launcherDir))
{
}

QStringList RunnerLocator::searchFolders() const
{
    QStringList folders{m_launcherDir, QDir::currentPath()};
    // Empty entries are skipped, as QDir would read them as the current directory.
    const QStringList path = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders += path;
    return folders;
}

QString RunnerLocator::locate() const
{
    const QString name = Platform::runnerProgramName();
    for (const QString& folder : searchFolders()) {
        const QFileInfo candidate(QDir(folder), name);
        if (candidate.exists() && !candidate.isDir())
            return candidate.absoluteFilePath();
    }
    return {};
}
