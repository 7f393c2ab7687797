#include "ScriptSource.h"

#include <stdexcept>

namespace {

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kCentreMarker = QByteArrayLiteral("%CENTRE%");

// Length of the longest end of text (from from on) that starts marker without being all of it.
qsizetype partialMarkerAtEnd(const QByteArray& text, qsizetype from, const QByteArray& marker)
{
    for (qsizetype k = std::min(marker.size() - 1, text.size() - from); k > 0; --k) {
        if (QByteArrayView(text).last(k) == QByteArrayView(marker).first(k))
            return k;
    }
    return 0;
}

} // namespace

QByteArray readWhole(ScriptSource& source)
{
    QByteArray text;
    QByteArray piece;
    while (source.read(piece))
        text += piece;
    return text;
}

bool MemoryScriptSource::read(QByteArray& piece)
{
    piece.clear();
    if (m_done)
        return false;
    m_done = true;
    piece = std::exchange(m_text, {});
    return !piece.isEmpty();
}

FileScriptSource::FileScriptSource(const QString& path, qsizetype pieceSize)
    : m_file(path)
    , m_pieceSize(pieceSize)
{
}

bool FileScriptSource::open(QString& error)
{
    if (m_file.open(QIODevice::ReadOnly))
        return true;
    error = m_file.errorString();
    return false;
}

bool FileScriptSource::read(QByteArray& piece)
{
    piece.resize(m_pieceSize);
    const qint64 got = m_file.read(piece.data(), m_pieceSize);
    if (got < 0)
        throw std::runtime_error("Cannot read file \"" + m_file.fileName().toStdString() + "\": "
                                 + m_file.errorString().toStdString());
    piece.resize(qsizetype(got));
    return got > 0;
}

ScriptTextFilter::ScriptTextFilter(std::unique_ptr<ScriptSource> source, QByteArray centre)
    : m_source(std::move(source))
    , m_centre(std::move(centre))
{
}

bool ScriptTextFilter::read(QByteArray& piece)
{
    QByteArray next;
    while (!m_done) {
        const bool more = m_source->read(next);
        m_pending += next;
        m_done = !more;
        if (!m_started) {
            // The mark is known only once three bytes are in (or the text is shorter).
            if (m_pending.size() < kByteOrderMark.size() && !m_done)
                continue;
            if (m_pending.startsWith(kByteOrderMark))
                m_pending.remove(0, kByteOrderMark.size());
            m_started = true;
        }
        piece = takeSubstituted(m_done);
        if (!piece.isEmpty())
            return true;
    }
    piece = takeSubstituted(true);
    return !piece.isEmpty();
}

QByteArray ScriptTextFilter::takeSubstituted(bool atEnd)
{
    if (m_centre.isEmpty()) {
        return std::exchange(m_pending, {});
    }
    // Left to right as a replacement over the whole text: a marker cut by the piece's end is
    // kept pending until the next bytes complete it or not.
    QByteArray out;
    out.reserve(m_pending.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = m_pending.indexOf(kCentreMarker, from);
        if (at < 0)
            break;
        out.append(QByteArrayView(m_pending).sliced(from, at - from));
        out.append(m_centre);
        from = at + kCentreMarker.size();
    }
    const qsizetype keep = atEnd ? 0 : partialMarkerAtEnd(m_pending, from, kCentreMarker);
    out.append(QByteArrayView(m_pending).sliced(from, m_pending.size() - from - keep));
    m_pending = m_pending.right(keep);
    return out;
}

void LineCounter::add(const QByteArray& piece)
{
    if (piece.isEmpty())
        return;
    m_lineEnds += int(piece.count('\n'));
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i] != '\r')
            continue;
        // A CR counts unless an LF follows it, possibly at the start of the next piece.
        if (i + 1 < piece.size() ? piece[i + 1] != '\n' : false)
            ++m_lineEnds;
    }
    if (m_last == '\r' && piece[0] != '\n')
        ++m_lineEnds;
    m_last = piece.back();
    m_any = true;
}

int LineCounter::lines() const
{
    if (!m_any)
        return 0;
    const bool endsWithLineEnd = m_last == '\n' || m_last == '\r';
    // A CR at the very end is a line end that no piece has counted yet.
    return m_lineEnds + (m_last == '\r' ? 1 : 0) + (endsWithLineEnd ? 0 : 1);
}

void WordWatcher::add(const QByteArray& piece)
{
    if (m_found || piece.isEmpty())
        return;
    QByteArray seam = m_tail + piece.left(m_word.size() - 1);
    m_found = seam.contains(m_word) || piece.contains(m_word);
    const qsizetype keep = m_word.size() - 1;
    m_tail = piece.size() >= keep ? piece.right(keep) : (m_tail + piece).right(keep);
}
