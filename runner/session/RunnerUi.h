#pragma once

#include "ConnectionSplash.h"
#include "JobProgress.h"
#include "LogView.h"
#include "RunMessages.h"

// Everything a front end (the main window, the terminal) shows of a run. The core never includes
// a widget header; each part of it takes only the interface it uses, and the applier, which
// uses them all, is given the whole front end.
class RunnerUi : public LogView, public RunMessages, public ConnectionSplash, public JobProgress {
};
