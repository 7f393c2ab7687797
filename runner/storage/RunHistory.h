#pragma once

#include "AppliedWork.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class Database;
class Transaction;

// One script as one run saw it: a row of the history.
struct HistoryEntry {
    ScriptIdentity identity;
    int32_t centreInForce = 0;     // the centre number the statements were given
    QString outcome;               // the run report's outcome: applied, already applied, resumed, failed, not run
    bool committed = false;        // work of this run is kept (in full, or what its own commits committed)
    QString resumedAfter;          // a resume: the statement an earlier run committed through
    QString committedThrough;      // 'done', a position, or empty: what the record says after this run
    int statements = 0;
    int failedStatements = 0;
    QString firstFailureFile;
    int firstFailureLine = 0;
    QString reason;                // short, as the run report's
    qint64 durationMs = 0;
    QString kitFolder;
};

// The history of every run on a database (docs/applied-work.md): the table SQLRUNNER_HISTORY,
// one row per script per run, appended, never updated, numbered by SQLRUNNER_HISTORY_SEQ. A row
// is written in the same transaction as the work it describes when that work commits, and in a
// transaction of its own when the work was rolled back or nothing was sent. It holds no statement
// text and no message longer than the run report's.
class RunHistory {
public:
    static constexpr const char* kTable = "SQLRUNNER_HISTORY";
    static constexpr int kMaxText = 255;

    // The run: one identifier shared by the rows of one runner process.
    static QString runId();
    // The runner's version, as the rows give it.
    static QString runnerVersion();

    // Writes the entry in transaction (active; the work's own). Throws FbError.
    static void write(Transaction& transaction, const HistoryEntry& entry);
    // Writes the entry in a short transaction of its own, committed. Throws FbError.
    static void writeAlone(Database& database, const HistoryEntry& entry);

    // The last row of a script of this name and centre that did not apply it in full.
    struct Failure {
        bool found = false;
        QString outcome;
        QString endedAt;
        QString file;
        int line = 0;
        QString reason;
        QString machine;
    };
    static Failure lastFailure(Transaction& transaction, const QString& name, int32_t centre);

    // The statements that make the table and its sequence.
    static const QByteArray& createSequence();
    static const QByteArray& createTable();
};
