#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Platform {

QString programDir()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(executablePath()).absolutePath();
    return QDir::cleanPath(dir) + QLatin1Char('/');
}

QString productProgramPath(const QString& programFilesDir, const QString& name)
{
    return programFilesDir + QStringLiteral("/belvo system/program/") + name;
}

QString serverSettingsFileName() { return QStringLiteral("belvo.conf"); }

} // namespace Platform
