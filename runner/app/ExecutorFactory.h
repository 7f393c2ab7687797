#pragma once

#include "ScriptExecutor.h"

#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// Makes the executor the main window hands each script to. The window outlives it; the
// executor may keep the three references for its whole life.
std::unique_ptr<ScriptExecutor> createScriptExecutor(RunState& state, RunLog& log, RunnerUi& ui);
