/*
 * Reads a script file twice: survey() pulls the whole text through a statement splitter while
 * observers on the way gather counts and digests, and openForRun() later hands out the text
 * checked against those piece digests. The passphrase of an encrypted script must be set before
 * survey(), and survey() must come before the other two calls, which compare with what it stored.
 * checkUnchanged() closes the sequence by looking at the file's size and time again.
 */
#include "ScriptFile.h"

#include "ScriptFileKind.h"
#include "ScriptFileReader.h"
#include "ScriptFingerprint.h"
#include "SessionStatement.h"
#include "StatementSplitter.h"

#include <QFileInfo>

#include <functional>
#include <stdexcept>

namespace {

// Hands on another source's pieces, showing each to an observer.
class WatchedSource : public ScriptSource {
public:
    WatchedSource(std::unique_ptr<ScriptSource> source, std::function<void(const QByteArray&)> observer)
        : m_source(std::move(source))
        , m_observer(std::move(observer))
    {
    }
    bool read(QByteArray& piece) override
    {
        // The observer is called even when the source reports its end, so a piece delivered with
        // that last call is not missed.
        const bool more = m_source->read(piece);
        m_observer(piece);
        return more;
    }

private:
    std::unique_ptr<ScriptSource> m_source;
    std::function<void(const QByteArray&)> m_observer;
};

} // namespace

// m_encrypted is computed from m_path, not from the moved-from parameter; this relies on m_path
// being declared first.
ScriptFile::ScriptFile(QString path)
    : m_path(std::move(path))
    , m_encrypted(ScriptFileKind::isEncrypted(m_path))
{
}

void ScriptFile::survey()
{
    // Size and time are taken before the reading, so a change made during it also shows in
    // checkUnchanged().
    const QFileInfo file(m_path);
    m_fileSize = file.size();
    m_fileModified = file.lastModified();
    LineCounter lines;
    WordWatcher activation(QByteArrayLiteral("CONTEXT_ACTIVATION"));
    ScriptTextDigest digest;
    ScriptPieces pieces;
    WatchedSource watched(
        openScriptFile(m_path, m_passphrase, {},
                       [&](std::unique_ptr<ScriptSource> plain) -> std::unique_ptr<ScriptSource> {
                           // Pieces are recorded at the same hook where openForRun() checks them,
                           // so both readings compare the same stage of the text.
                           return std::make_unique<WatchedSource>(
                               std::move(plain), [&](const QByteArray& piece) { pieces.add(piece); });
                       }),
        [&](const QByteArray& piece) {
            lines.add(piece);
            activation.add(piece);
            digest.add(piece);
        });
    StatementSplitter splitter(watched);
    Statement statement;
    m_statements = 0;
    m_sessionStatements.clear();
    m_inputs.clear();
    // This loop drives the reading: the counters and digests are complete only once it ends.
    while (splitter.next(statement)) {
        ++m_statements;
        if (statement.kind == StatementKind::Input)
            m_inputs.append({statement.number, statement.inputFile});
        if (SessionStatement::setsState(statement.text))
            m_sessionStatements.append({statement.number, SessionStatement::replaysSoundly(statement.text)});
    }
    m_lines = lines.lines();
    m_mentionsContextActivation = activation.found();
    m_digest = digest.hex();
    m_pieces = pieces.digests();
}

std::unique_ptr<ScriptSource> ScriptFile::openForRun(const QByteArray& centre) const
{
    return openScriptFile(m_path, m_passphrase, centre, [this](std::unique_ptr<ScriptSource> plain) {
        return std::make_unique<UnchangedScriptSource>(std::move(plain), m_pieces, m_path);
    });
}

void ScriptFile::checkUnchanged() const
{
    // A new QFileInfo queries the disk again instead of answering from cached values.
    const QFileInfo file(m_path);
    if (!file.exists() || file.size() != m_fileSize || file.lastModified() != m_fileModified)
        throw std::runtime_error(UnchangedScriptSource::changedText(m_path).toLocal8Bit().toStdString());
}
