#include "ExecutorFactory.h"

namespace {

// Stands in until the database executor is linked in: runs nothing, holds no connection.
class PlaceholderExecutor : public ScriptExecutor {
public:
    void executeScript(const QString&) override {}
    void closeDatabase() override {}
};

} // namespace

std::unique_ptr<ScriptExecutor> createScriptExecutor(RunState&, RunLog&, RunnerUi&)
{
    return std::make_unique<PlaceholderExecutor>();
}
