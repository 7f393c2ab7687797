#pragma once

#include <QString>

// The one rule by which the runner turns a file name from its command line, a job file or a
// script's INPUT command into a path: the file beside the program first (programDir ends with
// a separator), then the name itself (absolute, or relative to the current directory); empty
// when neither is an existing file. Folders never count.
QString resolvePath(const QString& programDir, const QString& name);
