/*
 * Maps ini sections and keys to line numbers. The constructor walks the text once, storing
 * lower-case entries in file order, and the lookups scan them, lowering their arguments to match.
 * Keys above the first header belong to the section with an empty name.
 */
#include "IniLineIndex.h"

#include "Windows1252.h"

#include <QList>
#include <QStringDecoder>

IniLineIndex::IniLineIndex(const QByteArray& bytes)
{
    // The same decoding as the job reader's: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = Windows1252::decode(bytes);

    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also drops the carriage return of Windows line ends.
        const QString line = lines[i].trimmed();
        const int number = int(i + 1);
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed().toLower();
            m_entries.push_back({section, QString(), number});
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? line : line.left(equals)).trimmed().toLower();
        // A line such as "=x" is left out, since an empty key marks a section header among the
        // entries.
        if (!key.isEmpty())
            m_entries.push_back({section, key, number});
    }
}

int IniLineIndex::sectionLine(const QString& section) const
{
    for (const Entry& entry : m_entries) {
        if (entry.key.isEmpty() && entry.section == section.toLower())
            return entry.line;
    }
    return 0;
}

int IniLineIndex::keyLine(const QString& section, const QString& key) const
{
    for (const Entry& entry : m_entries) {
        if (!entry.key.isEmpty() && entry.section == section.toLower() && entry.key == key.toLower())
            return entry.line;
    }
    return 0;
}

int IniLineIndex::entryLine(const QString& section, int index) const
{
    int seen = 0;
    for (const Entry& entry : m_entries) {
        if (!entry.key.isEmpty() && entry.section == section.toLower() && seen++ == index)
            return entry.line;
    }
    return 0;
}
