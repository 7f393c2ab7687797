#include "RunLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

RunLock::RunLock(QString kitFolder)
    : m_kitFolder(std::move(kitFolder))
{
}

RunLock::~RunLock()
{
    if (m_lock)
        m_lock->unlock();
}

QString RunLock::userFolderFor(const QString& kitFolder)
{
    const QString real = QFileInfo(kitFolder).canonicalFilePath();
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(real.isEmpty() ? QDir::cleanPath(kitFolder) : real),
                                                    QCryptographicHash::Sha256).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/sqlrunner/kits/")
        + QString::fromLatin1(key.left(32)) + QLatin1Char('/');
}

RunLock::Attempt RunLock::tryIn(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(folder + fileName());
    // Only a dead owner makes the lock stale, never its age: a run may last for hours.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_folder = folder;
        return Attempt::Taken;
    }
    if (lock->error() != QLockFile::LockFailedError)
        return Attempt::Failed;
    // A run killed between creating the file and writing its owner into it leaves a file that
    // names nobody, which QLockFile never takes for stale. A live owner writes it at once: one
    // that still names nobody after a short wait is taken as left by a dead run.
    for (int wait = 0; wait < kUnnamedOwnerWaits; ++wait) {
        qint64 pid = 0;
        QString host, application;
        if (lock->getLockInfo(&pid, &host, &application))
            return Attempt::Busy;
        QThread::msleep(kUnnamedOwnerWaitMs);
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            m_folder = folder;
            return Attempt::Taken;
        }
    }
    qint64 pid = 0;
    QString host, application;
    if (lock->getLockInfo(&pid, &host, &application) || !lock->removeStaleLockFile() || !lock->tryLock(0))
        return Attempt::Busy;
    m_lock = std::move(lock);
    m_folder = folder;
    return Attempt::Taken;
}

RunLock::Result RunLock::tryAcquire()
{
    switch (tryIn(m_kitFolder)) {
    case Attempt::Taken: return Result::Acquired;
    case Attempt::Busy: return Result::HeldByLiveRun;
    case Attempt::Failed: break;
    }
    const QString userFolder = userFolderFor(m_kitFolder);
    if (!QDir().mkpath(userFolder))
        return Result::CannotCreate;
    switch (tryIn(userFolder)) {
    case Attempt::Taken: return Result::Acquired;
    case Attempt::Busy: return Result::HeldByLiveRun;
    case Attempt::Failed: break;
    }
    return Result::CannotCreate;
}
