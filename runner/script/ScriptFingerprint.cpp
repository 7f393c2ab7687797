#include "ScriptFingerprint.h"

#include <stdexcept>

void ScriptTextDigest::add(const QByteArray& piece)
{
    QByteArray normalised;
    normalised.reserve(piece.size());
    for (const char c : piece) {
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;   // the LF of a CR LF: the CR stood for the line end
            continue;
        }
        m_afterCr = c == '\r';
        normalised.append(m_afterCr ? '\n' : c);
    }
    m_hash.addData(normalised);
}

QByteArray ScriptTextDigest::hex()
{
    return m_hash.result().toHex();
}

QByteArray ScriptPieces::digestOf(const QByteArray& piece)
{
    return QCryptographicHash::hash(piece, QCryptographicHash::Sha256);
}

void ScriptPieces::add(const QByteArray& piece)
{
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
        if (m_next >= m_expected.size() || ScriptPieces::digestOf(piece) != m_expected.at(m_next))
            changed();
        ++m_next;
    }
    if (!more && m_next != m_expected.size())
        changed();   // shorter than it was
    return more;
}
