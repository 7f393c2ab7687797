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
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return QDir::cleanPath(dir) + QLatin1Char('/');
}

QString programFilesDir()
{
    QString dir = qEnvironmentVariable("ProgramFiles");
    if (dir.isEmpty())
        dir = QStringLiteral("/opt");
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return dir;
}

QString productProgramPath(const QString& programFilesDir, const QString& name)
{
    return programFilesDir + QStringLiteral("/belvo system/program/") + name;
}

QString serverSettingsFileName() { return QStringLiteral("belvo.conf"); }

#ifdef Q_OS_WIN
QString menuProgramName() { return QStringLiteral("menur39.exe"); }
QString runnerProgramName() { return QStringLiteral("sqlrunner.exe"); }
QString clientLibraryName() { return QStringLiteral("fbclient.dll"); }
QString serverClientLibraryPath() { return QStringLiteral("C:/Program Files/Firebird/Firebird_3_0/fbclient.dll"); }
QString fallbackClientLibrary() { return QStringLiteral("gds32.dll"); }
Qt::CaseSensitivity fileNameCase() { return Qt::CaseInsensitive; }
#else
QString menuProgramName() { return QStringLiteral("menur39"); }
QString runnerProgramName() { return QStringLiteral("sqlrunner"); }
QString clientLibraryName() { return QStringLiteral("libfbclient.so"); }
QString serverClientLibraryPath() { return QStringLiteral("/opt/firebird/lib/libfbclient.so"); }
QString fallbackClientLibrary() { return QStringLiteral("libfbclient.so.2"); }
Qt::CaseSensitivity fileNameCase() { return Qt::CaseSensitive; }
#endif

} // namespace Platform
