/*
 * Builds a throwaway kit on disk and reads back what the runs did. Kit files go into one temporary
 * folder, while each run of the script adds a line to runner-calls.txt in a second one, which
 * keeps the record out of entries(). addRunner writes that line format and calls() parses it, so
 * the two must change together.
 */
#include "KitFolder.h"

#include "JobCategory.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

KitFolder::KitFolder() = default;

QString KitFolder::path() const
{
    // Links are resolved so that the result can be compared with the pwd -P a runner records; it
    // is empty once the folder is gone.
    return QFileInfo(m_kit.path()).canonicalFilePath();
}

QString KitFolder::launcherDir() const
{
    return path() + QLatin1Char('/');
}

void KitFolder::addFile(const QString& name, const QByteArray& content)
{
    QFile file(filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

void KitFolder::addFiles(const QStringList& names)
{
    for (const QString& name : names)
        addFile(name);
}

void KitFolder::addJobFiles()
{
    for (const JobCategory& category : jobCategories())
        addFile(category.jobFile, "[configuration]\n");
}

bool KitFolder::removeFile(const QString& name)
{
    return QFile::remove(filePath(name));
}

QStringList KitFolder::entries() const
{
    return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void KitFolder::addRunner(const QString& folder, bool executable, const QString& gate, const QByteArray& ending)
{
    const QString record = m_scratch.filePath(QStringLiteral("runner-calls.txt"));
    QByteArray script = "#!/bin/sh\n";
    if (!gate.isEmpty())
        // Gives up after about a minute, so that a launcher that never opens the gate fails its test
        // instead of hanging it.
        script += "i=0; while [ ! -e '" + gate.toUtf8() + "' ] && [ $i -lt 3000 ]; do /bin/sleep 0.02; i=$((i+1)); done\n";
    // Recorded before the ending runs, so a script that kills itself still counts as a call.
    script += "printf '%s|%s|%s|%s\\n' \"$0\" \"$#\" \"$1\" \"$(pwd -P)\" >> '" + record.toUtf8() + "'\n";
    // Comes last, so its exit code becomes the script's.
    script += ending + "\n";

    QFile file(QDir(folder).filePath(Platform::runnerProgramName()));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(script);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    file.setPermissions(permissions);
}

QList<RunnerCall> KitFolder::calls() const
{
    QList<RunnerCall> calls;
    QFile file(m_scratch.filePath(QStringLiteral("runner-calls.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        // Empty fields are kept, so a run without arguments, "/kit/sqlrunner|0||/tmp", still
        // splits into four; a line with a further | in a path or argument is dropped.
        if (fields.size() == 4)
            calls.append({fields[0], fields[1].toInt(), fields[2], fields[3]});
    }
    return calls;
}

QStringList KitFolder::callArguments() const
{
    QStringList arguments;
    for (const RunnerCall& call : calls())
        arguments << call.argument;
    return arguments;
}

QString usePrivateTrash(const QTemporaryDir& home)
{
    // Changes the environment of the whole process, which programs started later inherit, so home
    // must outlive them.
    qputenv("HOME", home.path().toUtf8());
    // As on a desktop account, the data folder exists; the trash is made in it on first use.
    QDir().mkpath(home.filePath(QStringLiteral(".local/share")));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    return home.filePath(QStringLiteral(".local/share/Trash/files"));
}
