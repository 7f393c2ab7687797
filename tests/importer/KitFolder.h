#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One call of the stand-in runner, as it recorded it.
struct RunnerCall {
    QString program;     // the path it was started as
    int argumentCount = 0;
    QString argument;    // its first argument
    QString workingDir;  // its current directory, symbolic links resolved
};

// A kit folder in a temporary directory, with job files and a stand-in runner: a shell script
// named like the runner that appends its argument and working directory to a record file kept
// outside the kit, then exits. The trash of the launcher goes to a private folder too.
class KitFolder {
public:
    KitFolder();

    QString path() const;               // canonical, no trailing separator
    QString launcherDir() const;        // path() with its trailing separator
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

    void addFile(const QString& name, const QByteArray& content = "x\n");
    void addFiles(const QStringList& names);
    void addJobFiles();                 // the six plain job files
    bool removeFile(const QString& name);
    QStringList entries() const;        // names in the kit, folders included, sorted

    // Writes a stand-in runner into folder. With a gate it waits until that file exists. Its
    // last lines are ending when given (a shell command: "exit 2", "kill -KILL $$"), which may
    // look at the job file in "$1".
    void addRunner(const QString& folder, bool executable = true, const QString& gate = {}, const QByteArray& ending = {});
    void addRunner() { addRunner(path()); }

    QList<RunnerCall> calls() const;
    QStringList callArguments() const;

    // A scratch folder outside the kit (other current directory, PATH entry, gate files).
    QString scratchPath() const { return m_scratch.path(); }

private:
    QTemporaryDir m_kit;
    QTemporaryDir m_scratch;
};

// Points HOME and the XDG data folder at a temporary directory, so that the launcher's trash
// never reaches the real home. Returns the trash's "files" folder.
QString usePrivateTrash(const QTemporaryDir& home);
