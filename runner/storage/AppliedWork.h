#pragma once

#include "ScriptPosition.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class Database;
class Transaction;

// Who a script is for the record of applied work: its name in the job, the centre the job
// names, and the digest of its plain text (see ScriptTextDigest). Two scripts with the same text
// under two names are two scripts; the same script encrypted again is the same one.
struct ScriptIdentity {
    QString name;
    int32_t centre = 0;
    QByteArray digest;   // SHA-256 in hexadecimal
};

// What the first reading of a script tells the record's rules before anything runs.
struct ScriptFacts {
    int statements = 0;
    // The statements that set the session's state: number, and whether replaying them is sound.
    QList<std::pair<int, bool>> sessionStatements;
    // The script's INPUT statements: number, the file named, the digest of its text now (empty:
    // it cannot be read).
    struct Input {
        int number = 0;
        QString file;
        QByteArray digest;
        int statements = -1;   // its statements, as counted in it (-1: unknown)
    };
    QList<Input> inputs;
};

// The record of applied work, kept in the database it describes, and the rules that read and
// write it (docs/applied-work.md): the table SQLRUNNER_APPLIED, one row per script identity,
// written in the same transaction as the script's work just before each of its commits, so that
// the work and its record are kept or lost together. Each row names the rules it was written
// under (kRules: how statements are counted, how the digest is made); the tables' layout has a
// version of its own (kLayout, in SQLRUNNER_LAYOUT), so that a later runner extends them in
// place. Made on first use, with the sequence SQLRUNNER_APPLIED_SEQ that orders the rows, the
// history (RunHistory) and the table SQLRUNNER_RUN_LOCK that DatabaseRunLock holds.
class AppliedWork {
public:
    explicit AppliedWork(Database& database);
    ~AppliedWork();
    AppliedWork(const AppliedWork&) = delete;
    AppliedWork& operator=(const AppliedWork&) = delete;

    static constexpr const char* kTable = "SQLRUNNER_APPLIED";
    static constexpr const char* kLockTable = "SQLRUNNER_RUN_LOCK";
    // The rules this runner writes under: statements counted by StatementSplitter (every
    // statement handed out, SET TERM and INPUT included, 1-based; inside an INPUT file, counted
    // in that file), the digest as ScriptTextDigest makes it. Rows written before the column
    // existed (null) were written under rules 1.
    static constexpr int kRules = 1;
    // The tables' layout: 1 before SQLRUNNER_LAYOUT existed; 2 adds the rules, the INPUT files'
    // digests, the lock holder's attachment and the history.
    static constexpr int kLayout = 2;

    // Read-only: lookups run in read-only transactions, nothing is made or written (the status).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // A row of the record as read, checked.
    struct Record {
        bool found = false;
        bool done = false;                 // the whole script is committed
        bool valid = true;                 // the state reads as 'done' or a position
        QString state;                     // as stored
        ScriptPosition committedThrough;   // else its statements up to this one
        QByteArray digest;                 // the text the record is of
        int rules = 1;                     // the rules it was written under
        QByteArray inputDigests;           // "N=DIGEST;..." of the INPUT files the position covers
        QString appliedAt;                 // 'YYYY-MM-DD HH:MM:SS'
        QString appliedBy;                 // 'machine HOST, processus PID'
        QString name;                      // the script's name as recorded (its letter case)
    };

    // What the record says of a script, and what a run does with it.
    struct Verdict {
        enum class Kind {
            Run,       // new: runs from its first statement
            Resume,    // committed through resumeAfter by an earlier run: the rest runs
            Applied,   // committed in full: not run
            Refused,   // the record cannot be followed soundly: not run, file kept, status 2
        };
        enum class Why { None, Changed, StateUnreadable, PastEnd, OtherRules, InputChanged, SessionNotReplayable };
        Kind kind = Kind::Run;
        Why why = Why::None;
        ScriptPosition resumeAfter;
        bool replaySession = false;   // the skipped statements that set the session run again
        QString line;                 // the log line (empty for a plain run)
        Record record;                // the row it rests on (record.found false: none)
    };

    // Makes the tables, the sequences and the lock rows when they are missing, and brings an
    // earlier layout to this one, in transactions of their own, committed. Throws FbError.
    void ensureTables();
    // The record's tables are there (the status asks before it reads).
    bool tablesExist();

    // What the record says of the script with that identity and first reading. Throws FbError.
    Verdict verdict(const ScriptIdentity& identity, const ScriptFacts& facts);

    // The record of exactly this identity (its name in any letter case where file names ignore
    // case). Throws FbError.
    Record lookup(const ScriptIdentity& identity);
    // The last record written for a script of this name and centre, whatever its text.
    Record lastOfName(const QString& name, int32_t centre);

    // Writes in transaction (the script's own, active) that the identity's work is committed
    // through position once that transaction commits ("done" for the whole script), under
    // kRules, with the digests of the INPUT files the position covers. Throws FbError.
    static void write(Transaction& transaction, const ScriptIdentity& identity, const ScriptPosition& through,
                      bool done, const ScriptFacts& facts);

    // "N=DIGEST;..." for the INPUT statements of facts at or before through.
    static QByteArray inputDigestsAt(const ScriptFacts& facts, const ScriptPosition& through);

    // The names as the database holds them: a script's name in the job's code page.
    static QByteArray storedName(const QString& name);
    // "machine HOST, processus PID": who writes a record or holds the lock.
    static QString runner();

private:
    Record read(const QByteArray& where, const QByteArray& name, int32_t centre, const QByteArray& digest);
    // The record's reading of a stored state, checked.
    static void readState(Record& record, const QByteArray& state);
    // The transaction lookups run in, started.
    void startRead();
    bool hasColumn(const char* table, const char* column);

    std::unique_ptr<Transaction> m_read;   // short transactions for lookups and table making
    bool m_readOnly = false;
    std::optional<bool> m_hasRules;        // the layout read has SQLRUNNER_APPLIED.RULES
};

// One run per database: while a run works, it holds row 1 of SQLRUNNER_RUN_LOCK updated in an
// open transaction of its own, which the server ends (and so releases the lock) when the
// runner's connection dies, however it dies. Row 2 says, committed, who holds it: the machine,
// the process and the attachment (CURRENT_CONNECTION). A lock held by an earlier attachment of
// this same process (a connection lost and made again while the server keeps the old one alive)
// is taken back at once: that attachment is ended (DELETE FROM MON$ATTACHMENTS).
class DatabaseRunLock {
public:
    explicit DatabaseRunLock(Database& database);
    ~DatabaseRunLock();
    DatabaseRunLock(const DatabaseRunLock&) = delete;
    DatabaseRunLock& operator=(const DatabaseRunLock&) = delete;

    // Takes the lock once: true when taken; false, with holder set to who holds it (as row 2
    // says), when another run does. Sets tookBack to the attachment it ended when the holder
    // was an earlier attachment of this process. Throws FbError for any other failure.
    bool tryAcquire(QString& holder);
    // The earlier attachment of this process the last tryAcquire ended (0: none).
    int64_t endedAttachment() const { return m_endedAttachment; }
    // Held by this run on the current connection (a connection that died released it).
    bool held() const;
    void release() noexcept;

private:
    bool tryOnce();

    Database& m_database;
    std::unique_ptr<Transaction> m_lock;
    int64_t m_endedAttachment = 0;
};
