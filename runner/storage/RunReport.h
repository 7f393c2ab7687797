#pragma once

#include "RunObserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

struct RunState;

// The run report: what a run did, as JSON for programs (a deployment tool, a CI system), one
// file per runner process beside the run log, with the log's name and ".json" in place of
// ".txt". It watches the run (RunObserver) and is written, atomically, when the run ends or
// stops; a later write replaces the earlier one. The format is described in docs/run-report.md:
// a name once there keeps its meaning.
class RunReport : public RunObserver {
public:
    static constexpr int kFormatVersion = 1;
    // Failures listed per script; the count covers every one.
    static constexpr int kMaxListedFailures = 10;

    explicit RunReport(const RunState& state);

    // "LogddMMyy-hhmmss.json" for the log "LogddMMyy-hhmmss.txt".
    static QString fileNameFor(const QString& logFileName);
    // The outcome's name in the report.
    static QString outcomeName(Outcome outcome);
    // The exit status's meaning, as the report gives it.
    static QString statusMeaning(int status);

    // The report as it stands, with this exit status; any thread.
    QJsonObject toJson(int status) const;
    // Writes it beside the log (replacing the file at once, never half written); any thread.
    // False when it could not be written.
    bool write(int status) const;

    // RunObserver
    void jobLoaded(const QString& job) override;
    void scriptListed(const QString& name, const QString& path) override;
    void missingScriptApplied(const QString& fileName) override;
    void connectionFailed(const QString& reason, const QString& message) override;
    void connected(const QString& database) override;
    void scriptStarting(qsizetype index, bool bulk) override;
    void scriptStatements(int count) override;
    void scriptResumes(const QString& afterStatement) override;
    void statementFailed(const QString& file, int line, int sqlCode, const QString& message) override;
    void statementUndid(int statements, const QString& firstFile, int firstLine, const QString& lastFile,
                        int lastLine) override;
    void earlierFailures(int count, const QString& firstFile, int firstLine) override;
    void scriptEnded(Outcome outcome, bool committed, const QString& reason) override;

private:
    struct Failure {
        QString file;
        int line = 0;
        int sqlCode = 0;
        QString message;
        // What its rollback undid besides it.
        int undone = 0;
        QString undoneFirstFile, undoneLastFile;
        int undoneFirstLine = 0, undoneLastLine = 0;
    };
    struct Script {
        QString name;            // as the job names it
        QString path;            // resolved; empty: no file found when the job was read
        Outcome outcome = Outcome::NotRun;
        bool ended = false;
        bool committed = false;
        bool bulk = false;
        int statements = 0;
        QString resumedAfter;
        QString reason;
        QList<Failure> failures;   // the first kMaxListedFailures
        int failureCount = 0;
        int earlierFailures = 0;     // of an earlier run that applied it, not marked handled
        QString earlierFirstFile;
        int earlierFirstLine = 0;
        qint64 durationMs = 0;
    };

    // The run's log: its own name once claimed.
    QString logPath() const;
    // The script the job runs; null outside a script.
    Script* current();

    const RunState& m_state;
    mutable std::mutex m_mutex;
    QDateTime m_started;
    QString m_job;
    QString m_database;
    QString m_connectionReason;    // why the last connection failed; empty once connected
    QString m_connectionMessage;
    QList<Script> m_scripts;
    QList<qsizetype> m_found;   // index in m_scripts of each script the batch runs, in order
    qsizetype m_current = -1;   // index in m_scripts
    QElapsedTimer m_scriptTimer;
};
