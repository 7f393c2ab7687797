#pragma once

#include "RunLock.h"

#include <QString>
#include <QStringList>

// The file journal of applied work that runners kept before the database held that record: in
// the kit folder, or in the user's folder of the kit where the kit folder was not writable. Only
// the launcher's clean-up still looks for it, to remove it with the kit.
struct RetiredJournal {
    // The places where a journal of the kit in kitFolder (ending with a separator) may lie.
    static QStringList pathsFor(const QString& kitFolder)
    {
        const QString name = QStringLiteral(".sqlrunner.journal");
        return {kitFolder + name, RunLock::userFolderFor(kitFolder) + name};
    }
};
