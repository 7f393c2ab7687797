#include "ApplierFactory.h"

#include "AdminPasswordCandidates.h"
#include "DatabaseApplier.h"

std::unique_ptr<ScriptApplier> createScriptApplier(RunState& state, RunLog& log, RunnerUi& ui)
{
    return std::make_unique<DatabaseApplier>(state, log, ui, AdminPasswordCandidates::loadBesideProgram());
}
