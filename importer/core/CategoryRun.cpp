/*
 * Works out which log and report files a runner wrote and which categories must keep their files
 * in the kit. A RunFilesWatch goes around each run: snapshot() before the runner starts, collect()
 * once it has ended, to fill the CategoryRun. keepUnfinished() then asks each run for its reason
 * to stay and hands the unfinished ones to the cleaner, so it has to be called before the
 * clean-up.
 */
#include "CategoryRun.h"

#include "JobCategory.h"
#include "KitCleaner.h"
#include "RunLock.h"
#include "RunReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

// The ending is judged before the status: even a status of 0 gives a reason to keep the files if
// the runner crashed or did not start.
QString CategoryRun::keepReason() const
{
    switch (ending) {
    case JobLauncher::Ending::NotStarted:
        return QStringLiteral("the runner could not be started");
    case JobLauncher::Ending::DidNotEnd:
        return QStringLiteral("its runner did not end by itself (it crashed or was killed): status %1").arg(status);
    case JobLauncher::Ending::Exited:
        break;
    }
    if (status == 0)
        return {};
    return QStringLiteral("its runner ended with status %1: %2").arg(status).arg(RunReport::statusMeaning(status));
}

QStringList CategoryRun::jobFilesOf(const QString& caption)
{
    QStringList files;
    for (const JobCategory& job : jobCategories()) {
        if (job.caption != caption)
            continue;
        for (const QString& name : {job.jobFile, job.variantJobFile()}) {
            if (QFileInfo(name).isFile())
                files << name;
        }
    }
    return files;
}

QStringList keepUnfinished(KitCleaner& cleaner, const QList<CategoryRun>& runs)
{
    QStringList lines;
    QStringList ran;
    for (const CategoryRun& run : runs) {
        ran << run.caption;
        const QString reason = run.keepReason();
        if (reason.isEmpty())
            continue;
        QStringList runFiles;
        for (const QString& path : run.logs + run.reportFiles)
            runFiles << QFileInfo(path).fileName();
        cleaner.keep({run.caption, run.jobFilesOf(run.caption), reason, runFiles});
        lines << (run.ending == JobLauncher::Ending::Exited
                      ? QStringLiteral("%1 : non appliqué en entier (statut %2), ses fichiers restent dans le kit.")
                            .arg(run.caption)
                            .arg(run.status)
                      : QStringLiteral("%1 : le programme ne s'est pas terminé normalement (statut %2), ses fichiers restent dans le kit.")
                            .arg(run.caption)
                            .arg(run.status));
    }
    // With nothing kept, the categories that did not run do not hold the kit back. If one category
    // succeeded, a second failed and a third was not run, the second and third are kept and the
    // first is not.
    if (cleaner.kept().isEmpty())
        return lines;
    for (const JobCategory& job : jobCategories()) {
        if (ran.contains(job.caption) || !job.jobFilePresent())
            continue;
        cleaner.keep({job.caption, CategoryRun::jobFilesOf(job.caption), QStringLiteral("not run"), {}});
        lines << QStringLiteral("%1 : non lancé, ses fichiers restent dans le kit.").arg(job.caption);
    }
    return lines;
}

RunFilesWatch::RunFilesWatch(QString kitFolder)
    : m_kitFolder(std::move(kitFolder))
{
    if (!m_kitFolder.endsWith(QLatin1Char('/')))
        m_kitFolder += QLatin1Char('/');
}

QStringList RunFilesWatch::folders() const
{
    return {m_kitFolder, RunLock::userFolderFor(m_kitFolder)};
}

QStringList RunFilesWatch::filesNow() const
{
    QStringList files;
    for (const QString& folder : folders()) {
        const QDir dir(folder);
        // A folder that does not exist gives an empty list, so the user's folder need not be
        // there.
        for (const QString& name : dir.entryList({QStringLiteral("Log*.txt"), QStringLiteral("Log*.json")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

void RunFilesWatch::snapshot()
{
    m_before = filesNow();
}

// Replaces the logs and reports of run and leaves its other fields alone. Without an earlier
// snapshot(), every file already in the folders would count as new.
void RunFilesWatch::collect(CategoryRun& run, qint64 pid) const
{
    QStringList logs;
    QStringList reportFiles;
    QList<QJsonObject> reports;
    QStringList unnamedFiles;
    QList<QJsonObject> unnamed;
    for (const QString& path : filesNow()) {
        if (m_before.contains(path))
            continue;
        if (path.endsWith(QLatin1String(".txt"))) {
            logs << path;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            continue;
        const QJsonValue writer = document.object().value(QStringLiteral("pid"));
        // A report without a pid is set aside, and one with another process's pid is dropped as
        // some other runner's.
        if (writer.isUndefined()) {
            unnamedFiles << path;
            unnamed << document.object();
        } else if (writer.toInteger() == pid) {
            reportFiles << path;
            reports << document.object();
        }
    }
    // The reports set aside count only when none carries this pid: of three new reports with pid
    // 10, pid 11 and none, runner 10 gets the first alone.
    if (reports.isEmpty()) {
        reportFiles = unnamedFiles;
        reports = unnamed;
    }
    run.reportFiles = reportFiles;
    run.reports = reports;
    // A report names its log; without one (the runner crashed), the new logs are the run's.
    run.logs.clear();
    // reportFiles and reports are filled in step, so index i is the same report in both. The log
    // is looked for beside its report and must be among the new files; a report whose log fails
    // this test leaves the run without one, as the fallback below needs an empty list of reports.
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const QString log = reports.at(i).value(QStringLiteral("log")).toString();
        if (!log.isEmpty() && logs.contains(QFileInfo(reportFiles.at(i)).dir().filePath(log)))
            run.logs << QFileInfo(reportFiles.at(i)).dir().filePath(log);
    }
    if (reports.isEmpty())
        run.logs = logs;
}
