#include "LaunchReport.h"

#include "RunReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QString isoTime(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

LaunchReport::LaunchReport(QString launcherDir)
    : m_launcherDir(std::move(launcherDir))
    , m_started(QDateTime::currentDateTime())
{
    if (!m_launcherDir.endsWith(QLatin1Char('/')))
        m_launcherDir += QLatin1Char('/');
}

QStringList LaunchReport::runnerReports() const
{
    return QDir(m_launcherDir).entryList({QStringLiteral("Log*.json")}, QDir::Files, QDir::Name);
}

void LaunchReport::addCategory(const QString& caption, const QString& jobFile, int status,
                               const QStringList& reportsBefore)
{
    QJsonArray reports;
    for (const QString& name : runnerReports()) {
        if (reportsBefore.contains(name))
            continue;
        QFile file(m_launcherDir + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject())
            reports.append(document.object());
    }
    m_categories.append(QJsonObject{
        {QStringLiteral("category"), caption},
        {QStringLiteral("job"), jobFile},
        {QStringLiteral("status"), status},
        {QStringLiteral("status_meaning"), RunReport::statusMeaning(status)},
        // Normally one; none when the runner could not start or write it.
        {QStringLiteral("reports"), reports},
    });
}

void LaunchReport::setCleanUp(bool done, const QString& reason, const QStringList& leftBehind)
{
    m_cleanUp = QJsonObject{
        {QStringLiteral("done"), done},
        {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue() : QJsonValue(reason)},
        {QStringLiteral("left_behind"), QJsonArray::fromStringList(leftBehind)},
    };
}

QJsonObject LaunchReport::toJson(int status) const
{
    return QJsonObject{
        {QStringLiteral("format"), RunReport::kFormatVersion},
        {QStringLiteral("program"), QStringLiteral("importer")},
        {QStringLiteral("status"), status},
        {QStringLiteral("status_meaning"), RunReport::statusMeaning(status)},
        {QStringLiteral("started"), isoTime(m_started)},
        {QStringLiteral("ended"), isoTime(QDateTime::currentDateTime())},
        {QStringLiteral("note"), m_note.isEmpty() ? QJsonValue() : QJsonValue(m_note)},
        {QStringLiteral("categories"), m_categories},
        {QStringLiteral("cleanup"), m_cleanUp.isEmpty() ? QJsonValue() : QJsonValue(m_cleanUp)},
    };
}

QString LaunchReport::write(int status) const
{
    const QString path =
        m_launcherDir + QStringLiteral("Import") + m_started.toString(QStringLiteral("ddMMyy-HHmmss")) + QStringLiteral(".json");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(toJson(status)).toJson(QJsonDocument::Indented));
    return file.commit() ? path : QString();
}
