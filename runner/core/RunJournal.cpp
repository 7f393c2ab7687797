#include "RunJournal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// A file just created is only durable once its folder's entry is.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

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
    const QByteArray name = QFile::encodeName(m_path);
    const bool created = !QFileInfo::exists(m_path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, line) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && created)
        syncFolderOf(m_path);
    return ok;
}
