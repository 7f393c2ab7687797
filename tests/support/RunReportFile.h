#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The JSON run reports the runner (LogDDMMYY-HHMMSS.json) and the launcher
// (ImportDDMMYY-HHMMSS.json) leave in a folder, read for the tests that check them.
namespace RunReportFile {

inline QStringList files(const QString& folder, const QString& mask = QStringLiteral("Log*.json"))
{
    return QDir(folder).entryList({mask}, QDir::Files, QDir::Name);
}

inline QJsonObject read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The only report of the mask in the folder; an empty object when there is none or more.
inline QJsonObject only(const QString& folder, const QString& mask = QStringLiteral("Log*.json"))
{
    const QStringList names = files(folder, mask);
    return names.size() == 1 ? read(QDir(folder).filePath(names.first())) : QJsonObject();
}

// "name:outcome" for each script of a runner's report, in job order.
inline QStringList outcomes(const QJsonObject& report)
{
    QStringList result;
    for (const QJsonValue& script : report.value(QStringLiteral("scripts")).toArray()) {
        result << script[QStringLiteral("name")].toString() + QLatin1Char(':')
                + script[QStringLiteral("outcome")].toString();
    }
    return result;
}

// The script of a runner's report that the job names so; an empty object when none.
inline QJsonObject script(const QJsonObject& report, const QString& name)
{
    for (const QJsonValue& script : report.value(QStringLiteral("scripts")).toArray()) {
        if (script[QStringLiteral("name")].toString() == name)
            return script.toObject();
    }
    return {};
}

// "file:line:sqlcode" of each failure the script lists.
inline QStringList failures(const QJsonObject& script)
{
    QStringList result;
    for (const QJsonValue& failure : script.value(QStringLiteral("failures")).toArray()) {
        result << QStringLiteral("%1:%2:%3")
                      .arg(failure[QStringLiteral("file")].toString())
                      .arg(failure[QStringLiteral("line")].toInt())
                      .arg(failure[QStringLiteral("sqlcode")].toInt());
    }
    return result;
}

} // namespace RunReportFile
