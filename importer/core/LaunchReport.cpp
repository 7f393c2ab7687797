/*
 * Gathers the facts of one launcher run as JSON values and writes them out as a single document.
 * Construction fixes the start time, which also names the file; each category run then appends one
 * entry, and a clean-up result replaces any earlier one. The document is assembled only when asked
 * for, with the end time taken at that moment, so writing belongs after the last category and the
 * clean-up.
 */
#include "LaunchReport.h"

#include "CategoryRun.h"
#include "KitCleaner.h"

#include "Platform.h"
#include "RunReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>

namespace {

// A local time prints in ISO form without its offset; converting it to a fixed offset first makes
// the text carry one, such as "+02:00".
QString isoTime(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

LaunchReport::LaunchReport(QString launcherDir)
    : m_launcherDir(std::move(launcherDir))
    , m_started(QDateTime::currentDateTime())
{
    // The closing slash is needed by the folder comparison in runFileName() and by the path built
    // in write().
    if (!m_launcherDir.endsWith(QLatin1Char('/')))
        m_launcherDir += QLatin1Char('/');
}

QString LaunchReport::runFileName(const QString& path) const
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/') == m_launcherDir ? QFileInfo(path).fileName() : path;
}

void LaunchReport::addCategory(const CategoryRun& run)
{
    QJsonArray reports;
    for (const QJsonObject& report : run.reports)
        reports.append(report);
    // Only the first path of a list is reported; an empty list gives a JSON null.
    const auto firstOf = [this](const QStringList& paths) {
        return paths.isEmpty() ? QJsonValue() : QJsonValue(runFileName(paths.first()));
    };
    m_categories.append(QJsonObject{
        {QStringLiteral("category"), run.caption},
        {QStringLiteral("job"), run.jobFile},
        {QStringLiteral("status"), run.status},
        {QStringLiteral("status_meaning"), RunReport::statusMeaning(run.status)},
        // Normally one; none when the runner could not start or write it.
        {QStringLiteral("reports"), reports},
        // This run's own files: null when it left none.
        {QStringLiteral("log"), firstOf(run.logs)},
        {QStringLiteral("report"), firstOf(run.reportFiles)},
        {QStringLiteral("done"), run.keepReason().isEmpty()},
    });
}

// Writes every key, the last four as empty arrays, so that the object has the same shape whether
// or not a KitCleaner supplied the details.
void LaunchReport::setCleanUp(bool done, const QString& reason, const QStringList& leftBehind)
{
    m_cleanUp = QJsonObject{
        {QStringLiteral("done"), done},
        {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue() : QJsonValue(reason)},
        {QStringLiteral("left_behind"), QJsonArray::fromStringList(leftBehind)},
        {QStringLiteral("kept"), QJsonArray()},
        {QStringLiteral("kept_files"), QJsonArray()},
        {QStringLiteral("erased"), QJsonArray()},
        {QStringLiteral("deleted_for_good"), QJsonArray()},
    };
}

// Reads the cleaner's result lists, so it must come after cleanUp(). The other overload builds the
// whole object first, then four of its arrays are overwritten here.
void LaunchReport::setCleanUp(const KitCleaner& cleaner)
{
    setCleanUp(true, {}, cleaner.leftBehind());
    QJsonArray kept;
    for (const KitCleaner::KeptCategory& category : cleaner.kept()) {
        kept.append(QJsonObject{{QStringLiteral("category"), category.caption},
                                {QStringLiteral("jobs"), QJsonArray::fromStringList(category.jobFiles)},
                                {QStringLiteral("reason"), category.reason}});
    }
    m_cleanUp[QStringLiteral("kept")] = kept;
    m_cleanUp[QStringLiteral("kept_files")] = QJsonArray::fromStringList(cleaner.keptFiles());
    m_cleanUp[QStringLiteral("erased")] = QJsonArray::fromStringList(cleaner.erased());
    m_cleanUp[QStringLiteral("deleted_for_good")] = QJsonArray::fromStringList(cleaner.deletedForGood());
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

// A run started on 5 March 2024 at 14:07:09 gives "Import050324-140709.json"; the start time, not
// the end, is used.
QString LaunchReport::write(int status) const
{
    const QString path =
        m_launcherDir + QStringLiteral("Import") + m_started.toString(QStringLiteral("ddMMyy-HHmmss")) + QStringLiteral(".json");
    return Platform::replaceWhole(path, QJsonDocument(toJson(status)).toJson(QJsonDocument::Indented)) ? path : QString();
}
