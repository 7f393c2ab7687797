#pragma once

#include "Query.h"

struct RunState;
class RunLog;
class Transaction;

// Activates the run's centre in the database connection (procedure CONTEXT_ACTIVATION),
// looking the centre up first when the job gave none (CentreId 0).
class CentreContext {
public:
    // transaction is the one the scripts run in (TransR40); qContext runs there.
    CentreContext(RunState& state, RunLog& log, Transaction& transaction);

    // Precondition: connected, transaction active. Raises what the database layer raises
    // and catches nothing; ContextActivated turns true only when the call went through.
    void ActivateCentreContext();

    static const char* lookupSql();
    static const char* activationSql();

private:
    RunState& m_state;
    RunLog& m_log;
    Query qContext;
};
