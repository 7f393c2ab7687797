#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One thing the kit check found: where (a file of the kit, its 1-based line; 0 for the file as
// a whole) and what.
struct KitFinding {
    enum class Severity { Error, Warning };

    QString file;
    int line = 0;
    Severity severity = Severity::Error;
    QString text;

    // "file:line: error: text"
    QString format() const;
};

// What one job will do: its scripts, their statements and how many of them reach the server in
// batches (the runner's bulk execution).
struct JobSummary {
    QString jobFile;
    int scripts = 0;
    int statements = 0;
    int batched = 0;
    bool bulk = true;
    QString connection;   // what a connection trial found ("connects to ..."); empty: not tried

    // "import-articles.ini: 2 scripts, 7 statements, 5 in batches (71 %)", then "; " and the
    // connection trial's finding when one was made
    QString format() const;
};

struct KitReport {
    std::vector<KitFinding> findings;
    std::vector<JobSummary> jobs;

    int count(KitFinding::Severity severity) const;
    bool hasErrors() const { return count(KitFinding::Severity::Error) > 0; }
    // The findings in order, then the job summaries, then the counts.
    QStringList lines() const;
};
