/*
 * Fingerprints script text in two ways: one digest of the whole text, whatever its line ends, and
 * a list of digests, one for each non-empty piece, which depends on where the pieces are cut.
 * UnchangedScriptSource holds a later reading against such a list, so both readings must cut the
 * text at the same places.
 */
#include "ScriptFingerprint.h"

#include <cstring>
#include <stdexcept>

void ScriptTextDigest::add(const QByteArray& piece)
{
    // Hashed span by span: each CR as LF, the LF of a CR LF dropped (its CR may end the piece
    // before).
    const char* from = piece.constData();
    const char* const end = from + piece.size();
    // For "a\r" then "\nb", the CR was already hashed as LF, so this LF is skipped and the digest
    // is that of "a\nb".
    if (m_afterCr && from != end && *from == '\n')
        ++from;
    m_afterCr = false;
    while (from != end) {
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)));
        if (!cr) {
            m_hash.add(from, size_t(end - from));
            break;
        }
        m_hash.add(from, size_t(cr - from));
        m_hash.add("\n", 1);
        from = cr + 1;
        if (from == end)
            m_afterCr = true;
        else if (*from == '\n')
            ++from;
    }
}

QByteArray ScriptTextDigest::hex()
{
    const Sha256::Digest digest = m_hash.result();
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex();
}

QByteArray ScriptPieces::digestOf(const QByteArray& piece)
{
    const Sha256::Digest digest = Sha256::of(piece.constData(), size_t(piece.size()));
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
}

void ScriptPieces::add(const QByteArray& piece)
{
    // UnchangedScriptSource::read skips empty pieces too, which keeps its index in step with this
    // list.
    if (!piece.isEmpty())
        m_digests << digestOf(piece);
}

UnchangedScriptSource::UnchangedScriptSource(std::unique_ptr<ScriptSource> source, QList<QByteArray> expected,
                                             QString path)
    : m_source(std::move(source))
    , m_expected(std::move(expected))
    , m_path(std::move(path))
{
}

QString UnchangedScriptSource::changedText(const QString& path)
{
    return path + QStringLiteral(" : le fichier a changé depuis sa première lecture");
}

void UnchangedScriptSource::changed() const
{
    throw std::runtime_error(changedText(m_path).toLocal8Bit().toStdString());
}

bool UnchangedScriptSource::read(QByteArray& piece)
{
    const bool more = m_source->read(piece);
    if (!piece.isEmpty()) {
        // The bound comes first: a piece past the last recorded one means a longer text, and at()
        // must not get that index.
        if (m_next >= m_expected.size() || ScriptPieces::digestOf(piece) != m_expected.at(m_next))
            changed();
        ++m_next;
    }
    if (!more && m_next != m_expected.size())
        changed();   // shorter than it was
    return more;
}
