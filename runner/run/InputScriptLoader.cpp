/*
 * Finds, checks and reads the scripts that INPUT commands name, in two ways that must see the same
 * file. load hands the runner a source with the centre number filled in; surveyOf reads the file
 * through beforehand for a digest and a statement count, which factsOf gathers for the record of
 * applied work. Both resolve the name alike and turn encrypted files away.
 */
#include "InputScriptLoader.h"

#include "AppliedWork.h"
#include "ScriptFile.h"

#include "ResolvePath.h"
#include "RunState.h"
#include "ScriptFileKind.h"
#include "ScriptFingerprint.h"
#include "ScriptSource.h"
#include "StatementSplitter.h"
#include "Windows1252.h"

InputScriptLoader::InputScriptLoader(const RunState& state, QString programDir)
    : m_state(state)
    , m_programDir(std::move(programDir))
{
}

std::unique_ptr<ScriptSource> InputScriptLoader::load(const QByteArray& fileName, QString& error) const
{
    const QString name = Windows1252::decode(fileName);
    const QString path = resolvePath(m_programDir, name);
    if (path.isEmpty()) {
        error = QStringLiteral("INPUT file not found: %1").arg(name);
        return nullptr;
    }
    if (ScriptFileKind::isEncrypted(path)) {
        error = QStringLiteral("INPUT of an encrypted script is not supported: %1").arg(name);
        return nullptr;
    }
    // Read as a job's script is: an editor's byte-order mark is no SQL.
    auto file = std::make_unique<FileScriptSource>(path);
    QString reason;
    if (!file->open(reason)) {
        error = QStringLiteral("Cannot read INPUT file \"%1\": %2").arg(path, reason);
        return nullptr;
    }
    // The filter takes over the opened file and reads it as the runner asks for more, putting
    // CentreId in as decimal text.
    return std::make_unique<ScriptTextFilter>(std::move(file), QByteArray::number(m_state.CentreId));
}

QByteArray InputScriptLoader::digestOf(const QByteArray& fileName) const
{
    return surveyOf(fileName).first;
}

std::pair<QByteArray, int> InputScriptLoader::surveyOf(const QByteArray& fileName) const
{
    const QString path = resolvePath(m_programDir, Windows1252::decode(fileName));
    if (path.isEmpty() || ScriptFileKind::isEncrypted(path))
        return {{}, -1};
    auto file = std::make_unique<FileScriptSource>(path);
    QString reason;
    if (!file->open(reason))
        return {{}, -1};
    // The text as a script's digest takes it, counted as the runner counts its statements.
    class Digesting : public ScriptSource {
    public:
        explicit Digesting(std::unique_ptr<ScriptSource> source) : m_source(std::move(source)) {}
        bool read(QByteArray& piece) override
        {
            const bool more = m_source->read(piece);
            // Added as the splitter pulls the text, so that one reading gives both the digest and
            // the count.
            digest.add(piece);
            return more;
        }
        ScriptTextDigest digest;

    private:
        std::unique_ptr<ScriptSource> m_source;
    } text(std::make_unique<ScriptTextFilter>(std::move(file)));
    // The filter above got no centre number, so the digest does not depend on the centre the
    // script runs for.
    int statements = 0;
    try {
        StatementSplitter splitter(text);
        Statement statement;
        // Must go on to the last statement: the digest covers only the text read so far.
        while (splitter.next(statement))
            ++statements;
    } catch (const std::runtime_error&) {
        // The partial digest and count are dropped. The -1 keeps this case apart from a readable
        // file with 0 statements.
        return {{}, -1};
    }
    return {text.digest.hex(), statements};
}

ScriptFacts InputScriptLoader::factsOf(const ScriptFile& script) const
{
    ScriptFacts facts;
    facts.statements = script.statements();
    facts.sessionStatements = script.sessionStatements();
    for (const auto& [number, file] : script.inputs())
    {
        const auto [digest, statements] = surveyOf(file);
        // A file that cannot be read is listed all the same, with an empty digest and -1, so the
        // record's rules still see that the command is there.
        facts.inputs.append({number, Windows1252::decode(file), digest, statements});
    }
    return facts;
}
