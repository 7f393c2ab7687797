#pragma once

#include "RunLock.h"

#include <QString>

// The file journal of applied work that runners kept before the database held that record: in
// the kit folder, or in the user's folder of the kit where the kit folder was not writable. Only
// the launcher's clean-up still looks for it, to remove it with the kit.
struct RetiredJournal {
    QString userFolder;    // the kit's folder of the user's own (RunLock::userFolderFor)
    QString inKit;         // the journal in the kit folder
    QString inUserFolder;  // the journal in the user's folder

    // The places of the journal of the kit in kitFolder (ending with a separator).
    static RetiredJournal of(const QString& kitFolder)
    {
        const QString name = QStringLiteral(".sqlrunner.journal");
        const QString userFolder = RunLock::userFolderFor(kitFolder);
        return {userFolder, kitFolder + name, userFolder + name};
    }
};
