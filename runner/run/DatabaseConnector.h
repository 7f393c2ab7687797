#pragma once

#include "AdminPasswordCandidates.h"

#include <QString>
#include <QStringList>

#include <string>

struct RunState;
class RunLog;
class ConnectionSplash;
class RunMessages;
class RunnerUi;
class Database;
class Transaction;

// Opens the runner's one connection as the server's administrator: client library choice,
// password probing on the services manager, bounded retries with their log lines, the
// connected-users question. Also sets the parameters of every start of the database's
// default transaction (TransR40BeforeStart).
class DatabaseConnector {
public:
    // Installs TransR40BeforeStart on database.defaultTransaction(); removed again on destruction.
    DatabaseConnector(RunState& state, RunLog& log, RunMessages& messages, ConnectionSplash& splash,
                      Database& database, AdminPasswordCandidates candidates);
    // The front end shows both the messages and the splash.
    DatabaseConnector(RunState& state, RunLog& log, RunnerUi& frontEnd, Database& database,
                      AdminPasswordCandidates candidates);
    ~DatabaseConnector();
    DatabaseConnector(const DatabaseConnector&) = delete;
    DatabaseConnector& operator=(const DatabaseConnector&) = delete;

    // The folder searched first for the client library; the program's own by default.
    void setProgramDir(const QString& dir) { m_programDir = dir; }

    // ServerAddress, "/" and ServerPort when the port is not 3050, ":" and DatabaseName,
    // e.g. 127.0.0.1:r40_gestion or 127.0.0.1/3051:r40_gestion.
    QString connectionString() const;
    // The same server part followed by ":service_mgr".
    QString serviceManagerName() const;

    QString ChooseClientLibrary() const;
    std::string GetCandidatePassword(int index) const { return m_candidates.GetCandidatePassword(index); }
    // Tries candidates 1, 2, 0 on the services manager; index gets the accepted one or -1.
    // Never raises.
    bool ProbeAdminPassword(int& index);
    // True when the database is connected on return; at once when it already is. On false
    // the operator has been told and the lines are in the log. On the answer No to the
    // connected-users question the process ends with exit code 0.
    bool ConnectDatabase();

    // Sets the transaction parameters for the run's WaitOnLocks.
    void TransR40BeforeStart(Transaction& transaction) const;
    // "write", "wait" or "nowait", "rec_version", "read_committed".
    static QStringList transactionParams(bool waitOnLocks);

private:
    QString serverPart() const;

    RunState& m_state;
    RunLog& m_log;
    RunMessages& m_messages;
    ConnectionSplash& m_splash;
    Database& m_database;
    AdminPasswordCandidates m_candidates;
    QString m_programDir;
};
