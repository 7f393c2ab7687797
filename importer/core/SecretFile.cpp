/*
 * Overwrites a regular file in blocks before deleting it.
 */
#include "SecretFile.h"

#include "Platform.h"

#include <QFile>
#include <QFileInfo>

bool SecretFile::erase(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink() && info.isFile()) {
        QFile file(path);
        // ReadWrite opens without truncating; WriteOnly alone would empty the file first, leaving
        // a size of 0 and nothing to overwrite.
        if (file.open(QIODevice::ReadWrite)) {
            const QByteArray zeros(4096, '\0');
            for (qint64 left = file.size(); left > 0;) {
                // 10000 bytes take writes of 4096, 4096 and 1808.
                const qint64 written = file.write(zeros.constData(), qMin<qint64>(left, zeros.size()));
                if (written <= 0)
                    break;
                left -= written;
            }
            file.flush();
            Platform::flushToDisk(file.handle());
            file.close();
        }
    }
    return QFile::remove(path);
}
