#include "RunJournal.h"

#include "Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

RunJournal::RunJournal(QString filePath)
    : m_path(std::move(filePath))
{
}

QByteArray RunJournal::digestOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return {};
    return hash.result().toHex();
}

RunJournal::Entry RunJournal::lookup(const QByteArray& digest, const QString& database) const
{
    Entry entry;
    if (!enabled() || digest.isEmpty())
        return entry;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    const QByteArray wanted = database.toUtf8();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        if (fields.size() != 3 || fields[0] != digest || fields[2] != wanted)
            continue;
        if (fields[1] == "done") {
            entry = Entry{true, {}};
        } else {
            const ScriptPosition position = ScriptPosition::fromText(QString::fromLatin1(fields[1]));
            if (!position.isStart())
                entry = Entry{false, position};
        }
    }
    return entry;
}

bool RunJournal::recordCommittedThrough(const QByteArray& digest, const QString& database,
                                        const ScriptPosition& position) const
{
    return append(digest + '\t' + position.text().toLatin1() + '\t' + database.toUtf8() + '\n');
}

bool RunJournal::recordDone(const QByteArray& digest, const QString& database) const
{
    return append(digest + "\tdone\t" + database.toUtf8() + '\n');
}

bool RunJournal::append(const QByteArray& line) const
{
    if (!enabled())
        return false;
    return Platform::appendDurably(m_path, line);
}
