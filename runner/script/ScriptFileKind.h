#pragma once

#include <QString>

// What a file name says about a script. The extension runs from the last dot of the file
// name, the dot included, and its letter case does not matter.
namespace ScriptFileKind {

// ".sql" or ".rblv": the runner's argument is a single script, not a job file.
bool isScript(const QString& path);
// ".rblv": an encrypted script.
bool isEncrypted(const QString& path);

} // namespace ScriptFileKind
