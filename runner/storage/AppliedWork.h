#pragma once

#include "ScriptPosition.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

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

// The record of applied work, kept in the database it describes: the table SQLRUNNER_APPLIED,
// one row per script identity, written in the same transaction as the script's work just before
// each of its commits, so that the work and its record are kept or lost together. Made on first
// use, with the sequence SQLRUNNER_APPLIED_SEQ that orders the rows, and the table
// SQLRUNNER_RUN_LOCK that DatabaseRunLock holds.
class AppliedWork {
public:
    explicit AppliedWork(Database& database);
    ~AppliedWork();
    AppliedWork(const AppliedWork&) = delete;
    AppliedWork& operator=(const AppliedWork&) = delete;

    static constexpr const char* kTable = "SQLRUNNER_APPLIED";
    static constexpr const char* kLockTable = "SQLRUNNER_RUN_LOCK";

    // How far a script's work is committed, as its record says.
    struct Record {
        bool found = false;
        bool done = false;                 // the whole script is committed
        ScriptPosition committedThrough;   // else its statements up to this one
        QByteArray digest;                 // the text the record is of
        QString name;                      // the script's name as recorded (its letter case)
    };

    // Makes the tables, the sequence and the lock rows when they are missing, in a transaction
    // of their own, committed. Throws FbError.
    void ensureTables();

    // The record of exactly this identity (its name in any letter case where file names ignore
    // case). Throws FbError.
    Record lookup(const ScriptIdentity& identity);
    // The last record written for a script of this name and centre, whatever its text.
    Record lastOfName(const QString& name, int32_t centre);

    // Writes in transaction (the script's own, active) that the identity's work is committed
    // through position once that transaction commits ("done" for the whole script).
    // Throws FbError.
    static void write(Transaction& transaction, const ScriptIdentity& identity, const ScriptPosition& through,
                      bool done);

    // The names as the database holds them: a script's name in the job's code page.
    static QByteArray storedName(const QString& name);
    // "machine HOST, processus PID": who writes a record or holds the lock.
    static QString runner();

private:
    Record read(const QByteArray& sql, const QByteArray& name, int32_t centre, const QByteArray& digest);

    std::unique_ptr<Transaction> m_read;   // short transactions for lookups and table making
};

// One run per database: while a run works, it holds row 1 of SQLRUNNER_RUN_LOCK updated in an
// open transaction of its own, which the server ends (and so releases the lock) when the
// runner's connection dies, however it dies. Row 2 says, committed, who holds it.
class DatabaseRunLock {
public:
    explicit DatabaseRunLock(Database& database);
    ~DatabaseRunLock();
    DatabaseRunLock(const DatabaseRunLock&) = delete;
    DatabaseRunLock& operator=(const DatabaseRunLock&) = delete;

    // Takes the lock once: true when taken; false, with holder set to who holds it (as row 2
    // says), when another run does. Throws FbError for any other failure.
    bool tryAcquire(QString& holder);
    // Held by this run on the current connection (a connection that died released it).
    bool held() const;
    void release() noexcept;

private:
    Database& m_database;
    std::unique_ptr<Transaction> m_lock;
};
