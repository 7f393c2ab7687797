#include "ResolvePath.h"

#include <QFileInfo>

QString resolvePath(const QString& programDir, const QString& name)
{
    if (name.isEmpty())
        return {};
    // An absolute name glued to the program folder would name a sub-folder path, not the file.
    if (!QFileInfo(name).isAbsolute()) {
        const QString besideProgram = programDir + name;
        if (QFileInfo(besideProgram).isFile())
            return besideProgram;
    }
    if (QFileInfo(name).isFile())
        return name;
    return {};
}
