#pragma once

#include "HeldRow.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestDatabase;

// A kit folder in a temporary directory, as an operator's machine holds it: the programs
// copied in, job files and scripts written by the test, and the product's folder for
// installed programs (belvo.conf) in a second temporary directory.
class TestKit {
public:
    // The kit folder goes into parentFolder when given (a folder another root sees, for instance).
    explicit TestKit(const QString& parentFolder = QString());

    QString dir() const { return m_kit.path(); }
    QString path(const QString& name) const { return m_kit.filePath(name); }
    QString programFilesDir() const { return m_programFiles.path(); }

    // Copies build/bin/<program> into the kit.
    void addProgram(const QString& program);
    // Puts the programs in as scripts/make-kit does for a server: importer and sqlrunner of the
    // build with their bundled libraries and qt.conf. make-kit also writes an sqlrunner.ini
    // without passwords: writeRunnerSettings() afterwards. Fails the test when make-kit fails.
    void makeKit();
    // Writes a file of the kit with the bytes as given.
    void write(const QString& name, const QByteArray& bytes) const;
    // Writes <ProgramFiles>/belvo system/program/belvo.conf.
    void writeServerSettings(const QByteArray& ini) const;
    // Writes sqlrunner.ini holding the private server's password as candidate 0 and the
    // given passphrase as candidate 1 (held form).
    void writeRunnerSettings(const QByteArray& passphrase = "Kit2026!") const;
    // The runner, its password candidates and a belvo.conf that points at the private server.
    void prepareRunner();
    // A job file's text: the database, the extra "configuration" lines and the "scripts" lines.
    static QByteArray jobText(const QString& database, const QByteArray& settings, const QByteArray& scripts);
    static QByteArray jobText(const TestDatabase& db, const QByteArray& settings, const QByteArray& scripts);
    // The server then refuses the commit of any transaction after which CENTRE holds row 66 (an
    // ON TRANSACTION COMMIT trigger raises NO_COMMIT).
    static void refuseCommitsWithCentre66(const TestDatabase& db);
    // Writes job.ini with the text and runs the runner on it to its end (from workingDir, the
    // kit's own path given, when set); returns the log lines without time stamps.
    QStringList runJob(const QByteArray& jobText, const QString& workingDir = {});
    // Writes an encrypted script of the kit, with the key of the passphrase.
    void writeEncrypted(const QString& name, const QByteArray& plain, const QByteArray& passphrase = "Kit2026!") const;

    // Starts a kit program with the arguments, the kit (or workingDir) as current directory,
    // the offscreen platform and the product's folder.
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QString& workingDir = {}) const;
    // start(), then waits: the exit code, -1 when it did not end by itself or crashed.
    int run(const QString& program, const QStringList& arguments, const QString& workingDir = {},
            int timeoutMs = 120000);
    QByteArray lastOutput() const { return m_output; }

    // The log files the runner left in the kit, and the content of the only one.
    QStringList logFiles() const;
    QByteArray log() const;
    // The log's lines (CR LF ended) as Windows-1252 text.
    QStringList logLines() const;
    // The same lines with their leading "hh:mm:ss" time stamps taken off.
    QStringList untimedLogLines() const;

    // Puts the product's menu program in place: a script that leaves a mark when started.
    void installMenuProgram() const;
    // Whether it was started; waits a little first, as the runner does not wait for it.
    bool menuProgramStarted() const;

    bool exists(const QString& name) const;
    QStringList files() const;

    QProcessEnvironment environment() const;
    // Qt platform the programs start on ("offscreen"; "vnc:port=0" to type into them; empty:
    // no display at all, neither a platform nor a display variable).
    QString platform = QStringLiteral("offscreen");
    // A command line the programs are started through (empty: started directly).
    QStringList launcher;
    // A launcher that runs the program as the unprivileged user nobody (the tests run as root).
    static QStringList asNobody();
    // Hands a folder and everything in it to nobody; false when that failed.
    static bool giveToNobody(const QString& folder);

    // A kit whose a.sql inserts row 5 and then waits on row 1, held by the holder, and whose b.sql
    // inserts row 7. Starts the runner on it and returns once a.sql's update waits on the server.
    void startRunnerOnHeldRow(const TestDatabase& db, class RowLockHolder& holder, QProcess& runner);

private:
    QTemporaryDir m_kit;
    QTemporaryDir m_programFiles;
    QByteArray m_output;
};

// Another user's connection (isql) that holds row 1 of CENTRE until released.
class RowLockHolder : public HeldRow {
public:
    explicit RowLockHolder(const TestDatabase& db) : HeldRow(db, "update CENTRE set CTR_GENERATOR = 99 where CTR_ID = 1") {}
};

// What the runner's log says of a run, for the tests that read it.
namespace RunLogText {
inline const QString separator = QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -");
inline QString kept(const QString& name)
{
    return QStringLiteral("Script non appliqué, fichier conservé : ") + name;
}
// The lines of the log from the first one equal to `from`, count of them.
QStringList linesFrom(const QStringList& log, const QString& from, qsizetype count);
} // namespace RunLogText

// Waits for a started program to end: its exit code, -1 when it crashed or had to be killed.
int waitForEnd(QProcess& process, int timeoutMs = 90000);
