#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A kit folder in a temporary directory, as an operator's machine holds it: the programs
// copied in, job files and scripts written by the test, and the product's folder for
// installed programs (belvo.conf) in a second temporary directory.
class TestKit {
public:
    TestKit();

    QString dir() const { return m_kit.path(); }
    QString path(const QString& name) const { return m_kit.filePath(name); }
    QString programFilesDir() const { return m_programFiles.path(); }

    // Copies build/bin/<program> into the kit.
    void addProgram(const QString& program);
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
    // Qt platform the programs start on ("offscreen"; "vnc:port=N" to type into them).
    QString platform = QStringLiteral("offscreen");
    // A command line the programs are started through (empty: started directly).
    QStringList launcher;
    // A launcher that runs the program as the unprivileged user nobody (the tests run as root).
    static QStringList asNobody();
    // Hands a folder and everything in it to nobody; false when that failed.
    static bool giveToNobody(const QString& folder);

private:
    QTemporaryDir m_kit;
    QTemporaryDir m_programFiles;
    QByteArray m_output;
};
