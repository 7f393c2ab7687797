#include "RunLock.h"

RunLock::RunLock(const QString& folder)
    : m_lock(folder + fileName())
{
    // Only a dead owner makes the lock stale, never its age: a run may last for hours.
    m_lock.setStaleLockTime(0);
}

RunLock::~RunLock()
{
    m_lock.unlock();
}

bool RunLock::tryAcquire()
{
    return m_lock.tryLock(0);
}
