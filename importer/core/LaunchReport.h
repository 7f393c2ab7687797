#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct CategoryRun;
class KitCleaner;

// The launcher's own run report, in JSON like the runner's: the categories run, each runner's
// status, its own log and report, and what the kit's clean-up did and kept. Written in the
// launcher's folder as "ImportddMMyy-hhmmss.json" once the run and its clean-up are over (it
// outlives the clean-up, which removes the runners' reports). Described in docs/run-report.md.
class LaunchReport {
public:
    explicit LaunchReport(QString launcherDir);

    // A category was run.
    void addCategory(const CategoryRun& run);
    // The clean-up did not run or did not get the kit (the reason says why).
    void setCleanUp(bool done, const QString& reason, const QStringList& leftBehind);
    // The clean-up's result.
    void setCleanUp(const KitCleaner& cleaner);
    // A line the launcher printed about the run as a whole (nothing to run, stopped...).
    void setNote(const QString& note) { m_note = note; }

    QJsonObject toJson(int status) const;
    // Writes it at once, never half written; the file's path, empty when it could not be.
    QString write(int status) const;

private:
    // A run file's name in the kit folder, or its full path elsewhere (the user's folder).
    QString runFileName(const QString& path) const;

    QString m_launcherDir;
    QDateTime m_started;
    QJsonArray m_categories;
    QJsonObject m_cleanUp;
    QString m_note;
};
