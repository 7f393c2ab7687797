#include "DesktopTrash.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <shellapi.h>

bool DesktopTrash::isTrashFolder(const QString&)
{
    // The Recycle Bin is no folder of the kit's file system that a move could end in by mistake.
    return false;
}

DesktopTrash::Result DesktopTrash::moveIn(const QString& path, const Options& options)
{
    // The shell's own delete to the Recycle Bin, without a question or a progress window. Its
    // list of names ends with two zero bytes; names are in the ANSI code page.
    QByteArray from = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toLocal8Bit();
    from.append('\0');
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.constData();   // QByteArray adds the second zero byte
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO;
    if (options.unattended)
        operation.fFlags |= FOF_NOERRORUI;
    const bool gone = SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted && !QFileInfo::exists(path);
    // Where no Recycle Bin serves the drive the shell deletes for good; telling that apart is
    // the Windows side's to do: until then a file gone counts as trashed.
    return gone ? Result::Trashed : Result::NotTaken;
}
