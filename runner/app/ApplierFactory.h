#pragma once

#include "ScriptApplier.h"

#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// Makes the applier the main window hands each script to. The window outlives it; the
// applier may keep the three references for its whole life.
std::unique_ptr<ScriptApplier> createScriptApplier(RunState& state, RunLog& log, RunnerUi& ui);
