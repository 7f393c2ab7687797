#include "DesktopTrash.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// The items in the Recycle Bin that serves the drive of a path; -1 when the shell cannot tell.
long long recycledItems(const std::wstring& path)
{
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH))
        return -1;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    if (SHQueryRecycleBinW(root, &info) != S_OK)
        return -1;
    return info.i64NumItems;
}

} // namespace

bool DesktopTrash::isTrashFolder(const QString&)
{
    // The Recycle Bin is no folder of the kit's file system that a move could end in by mistake.
    return false;
}

DesktopTrash::Result DesktopTrash::moveIn(const QString& path, const Options& options)
{
    // The shell's own delete to the Recycle Bin, without a question or a progress window, on a
    // wide name: no character is lost to the ANSI code page (where it became "?", which the
    // shell reads as a wildcard). A name the shell would still read as a pattern is refused.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.contains(u'*') || native.contains(u'?') || native.contains(QChar(0)))
        return Result::NotTaken;
    std::wstring from = native.toStdWString();
    // No Recycle Bin answers for the drive: the shell would delete the file for good. It stays.
    const long long before = recycledItems(from);
    if (before < 0)
        return Result::NotTaken;
    from.push_back(L'\0');   // the list of names ends with two zero characters
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO;
    // Nobody at the screen: a file in use or a path too long must not open a box that waits.
    if (options.unattended)
        operation.fFlags |= FOF_NOERRORUI;
    const bool gone = SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted && !QFileInfo::exists(path);
    if (!gone)
        return Result::NotTaken;
    // Where the Recycle Bin does not take the file (a network drive, the bin off or full) the
    // shell deletes it for good without a word: the bin then holds no more items than before.
    // (Another program emptying the bin meanwhile makes a trashed file count as deleted: named
    // for nothing, never the other way round.)
    const long long after = recycledItems(native.toStdWString());
    return after > before ? Result::Trashed : Result::DeletedForGood;
}
