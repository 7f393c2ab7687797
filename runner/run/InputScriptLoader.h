#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

class ScriptFile;
class ScriptSource;
struct ScriptFacts;

struct RunState;

// Reads the script that an INPUT command names, for the script runner. The name is resolved
// as a job's script name is (beside the program first, then as given); the file is read as it
// stands, piece by piece as it runs, and stays on disk; the centre number is put in place of %CENTRE% as in the job's
// scripts. Plain scripts only: an encrypted one is refused.
class InputScriptLoader {
public:
    // programDir: the folder of the running program, ending with a separator.
    InputScriptLoader(const RunState& state, QString programDir);

    // fileName: as the command gives it, Windows-1252 bytes. The script, read as it runs; null,
    // with the reason in error, when the file cannot be run.
    std::unique_ptr<ScriptSource> load(const QByteArray& fileName, QString& error) const;
    // The digest of the named file's text as the record of applied work makes a script's
    // (ScriptTextDigest, before %CENTRE% is replaced); empty when it cannot be read.
    QByteArray digestOf(const QByteArray& fileName) const;
    // That digest and the file's statement count; empty and -1 when it cannot be read.
    std::pair<QByteArray, int> surveyOf(const QByteArray& fileName) const;

    // What the first reading of script tells the record's rules, its INPUT files' digests included.
    ScriptFacts factsOf(const ScriptFile& script) const;

private:
    const RunState& m_state;
    QString m_programDir;
};
