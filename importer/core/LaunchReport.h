#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The launcher's own run report, in JSON like the runner's: the categories run, each runner's
// status and report, and what the kit's clean-up did. Written in the launcher's folder as
// "ImportddMMyy-hhmmss.json" once the run and its clean-up are over (it outlives the clean-up,
// which removes the runners' reports). Described in docs/run-report.md.
class LaunchReport {
public:
    explicit LaunchReport(QString launcherDir);

    // The runners' reports in the launcher's folder now, to tell a new one from the others.
    QStringList runnerReports() const;

    // A category was run: its job file, the runner's status, and the reports that appeared
    // meanwhile (reportsBefore: runnerReports() before it ran).
    void addCategory(const QString& caption, const QString& jobFile, int status, const QStringList& reportsBefore);
    // The clean-up's result: done (false: left in place, with the reason), the files it left.
    void setCleanUp(bool done, const QString& reason, const QStringList& leftBehind);
    // A line the launcher printed about the run as a whole (nothing to run, stopped...).
    void setNote(const QString& note) { m_note = note; }

    QJsonObject toJson(int status) const;
    // Writes it at once, never half written; the file's path, empty when it could not be.
    QString write(int status) const;

private:
    QString m_launcherDir;
    QDateTime m_started;
    QJsonArray m_categories;
    QJsonObject m_cleanUp;
    QString m_note;
};
