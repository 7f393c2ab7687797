/*
 * Turns the results of a kit check into printable lines. KitReport::lines() joins what each
 * finding and each job says of itself, then ends with totals counted from the same two lists.
 */
#include "KitFinding.h"

#include <algorithm>

namespace {

// Adds "s" to any number but 1, so 0 gives "0 errors"; it suits only words with a regular plural.
QString counted(int n, const QString& singular)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(singular, n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString KitFinding::format() const
{
    // The text goes in last, in one call with the severity, so a "%1" inside a quoted statement is
    // not taken for a place marker.
    return QStringLiteral("%1:%2: %3: %4")
        .arg(file)
        .arg(line)
        .arg(severity == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning"), text);
}

QString JobSummary::format() const
{
    // The test for zero statements must stay ahead of the percentage, which divides by them.
    // Integer division drops the fraction: 5 of 7 gives 500 / 7 = 71.
    QString batches;
    if (!bulk)
        batches = QStringLiteral("none in batches (bulk=0)");
    else if (statements == 0)
        batches = QStringLiteral("none in batches");
    else
        batches = QStringLiteral("%1 in batches (%2 %)").arg(batched).arg(batched * 100 / statements);
    return QStringLiteral("%1: %2, %3, %4%5")
        .arg(jobFile, counted(scripts, QStringLiteral("script")), counted(statements, QStringLiteral("statement")),
             batches, connection.isEmpty() ? QString() : QStringLiteral("; ") + connection);
}

int KitReport::count(KitFinding::Severity severity) const
{
    return int(std::count_if(findings.begin(), findings.end(),
                             [severity](const KitFinding& finding) { return finding.severity == severity; }));
}

QStringList KitReport::lines() const
{
    QStringList out;
    for (const KitFinding& finding : findings)
        out.append(finding.format());
    for (const JobSummary& job : jobs)
        out.append(job.format());
    out.append(QStringLiteral("kit check: %1, %2, %3")
                   .arg(counted(count(KitFinding::Severity::Error), QStringLiteral("error")),
                        counted(count(KitFinding::Severity::Warning), QStringLiteral("warning")),
                        counted(int(jobs.size()), QStringLiteral("job"))));
    return out;
}
