#include "ExecutorFactory.h"

#include "AdminPasswordCandidates.h"
#include "ScriptExecution.h"

std::unique_ptr<ScriptExecutor> createScriptExecutor(RunState& state, RunLog& log, RunnerUi& ui)
{
    return std::make_unique<ScriptExecution>(state, log, ui, AdminPasswordCandidates::loadBesideProgram());
}
