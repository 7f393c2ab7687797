#pragma once

#include "AppliedWork.h"

#include <QString>

#include <memory>

class Database;
class Transaction;

// The statements of an applied script that failed, kept beside the record of applied work in
// the table SQLRUNNER_FAILED, one row per script identity, written in the same transaction as the
// script's commits. The record says the script is applied; this table says that the work of its
// failed statements (and of what each one's rollback undid) is not in the database, until
// someone applies it by hand and marks the row handled (HANDLED_AT set). Later runs, the status
// and the fleet's summary read it, so that the failures do not vanish behind "already applied".
class FailedStatements {
public:
    explicit FailedStatements(Database& database);
    ~FailedStatements();
    FailedStatements(const FailedStatements&) = delete;
    FailedStatements& operator=(const FailedStatements&) = delete;

    static constexpr const char* kTable = "SQLRUNNER_FAILED";

    // The failures of one applied script not yet marked handled.
    struct Unhandled {
        int count = 0;          // 0: none
        QString firstFile;      // the file that holds the first (the script, or an INPUT file)
        int firstLine = 0;
    };

    // Makes the table when it is missing, in a transaction of its own. Throws FbError.
    void ensureTable();
    // Writes, in the script's own active transaction, that the identity's run has count failed
    // statements so far (the first at firstFile, firstLine); a new run of the same identity
    // replaces the row, unhandled again. Throws FbError.
    static void write(Transaction& transaction, const ScriptIdentity& identity, int count, const QString& firstFile,
                      int firstLine);
    // The identity's failures not marked handled. Throws FbError.
    Unhandled unhandled(const ScriptIdentity& identity);
    // The same in a transaction of the caller's (active; a read-only one will do). Throws FbError
    // (also when the table is not there).
    static Unhandled unhandled(Transaction& transaction, const ScriptIdentity& identity);

private:
    Database& m_database;
};
