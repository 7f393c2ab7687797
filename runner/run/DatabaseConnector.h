#pragma once

#include "AdminPasswordCandidates.h"
#include "ConnectionFailure.h"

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

    // The first candidate that loads (refusals logged), kept for the run.
    QString ChooseClientLibrary() const;
    std::string GetCandidatePassword(int index) const { return m_candidates.GetCandidatePassword(index); }
    // Tries candidates 1, 2, 0 on the services manager; index gets the accepted one or -1.
    // Never raises.
    bool ProbeAdminPassword(int& index);
    // True when the last probe's server answered and refused every candidate's password.
    bool probeRefusedEveryPassword() const { return m_everyPasswordRefused; }
    // True when the database is connected on return; at once when it already is. On false
    // the operator has been told and the lines are in the log. On the answer No to the
    // connected-users question the process ends with exit code 0.
    bool ConnectDatabase();

    // Why the last ConnectDatabase (or tryConnection) did not connect; no cause after a success.
    const ConnectionFailure& lastFailure() const { return m_lastFailure; }
    // One attempt as ConnectDatabase makes it (the probe, then the database), without a log
    // line, a message or a retry; the connection is closed again at once. For a check of the
    // settings from where a kit will run. Never raises.
    ConnectionFailure tryConnection();

    // Sets the transaction parameters for the run's WaitOnLocks.
    void TransR40BeforeStart(Transaction& transaction) const;
    // "write", "wait" or "nowait", "rec_version", "read_committed".
    static QStringList transactionParams(bool waitOnLocks);

private:
    QString serverPart() const;
    // The probe, then the database; the failure of the database's open, none on success.
    ConnectionFailure attemptOnce();
    // The server's text without any candidate password it might quote.
    QString withoutPasswords(QString text) const;
    // The log line of our own that follows the failure's: the cause and the server's text.
    QString causeLine() const;

    RunState& m_state;
    RunLog& m_log;
    RunMessages& m_messages;
    ConnectionSplash& m_splash;
    Database& m_database;
    AdminPasswordCandidates m_candidates;
    QString m_programDir;
    mutable QString m_library;   // the client library chosen, once per run
    bool m_everyPasswordRefused = false;
    ConnectionFailure m_lastFailure;
};
