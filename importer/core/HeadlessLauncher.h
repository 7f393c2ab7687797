#pragma once

#include "JobCategory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

// The launcher from the command line, for a server without a display: lists the categories
// the kit can run, runs every available one as "TOUT" does or the ones named, each by a runner
// without a window whose lines come through, then removes the kit as "Quitter" does.
class HeadlessLauncher {
public:
    // launcherDir: the launcher's folder (where the runner is looked for first and the kit is
    // removed from); the job files are looked for in the current directory, as by the window.
    explicit HeadlessLauncher(QString launcherDir, std::FILE* out = stdout, std::FILE* err = stderr);

    // The help, the categories' names taken from jobCategories().
    static QByteArray usage();
    static QStringList knownOptions();

    // The command line's arguments (program name excluded); returns the exit status: the worst
    // of the runners' statuses, 2 when the clean-up left a file of the kit (or the whole kit,
    // busy), 1 when there was nothing to run, 5 for a usage error (nothing is then run nor
    // removed). Writes the run's report (LaunchReport).
    int run(const QStringList& arguments);

private:
    int usageError(const QString& message);
    int list();
    // Every category's job (variants included): what a run would do, asked of the runner's
    // --status; nothing is run nor removed, no report written.
    int status(bool json);
    int runCategories(const QList<Category>& categories, bool variant);
    // The category's second job file is in the current directory.
    static bool variantPresent(const JobCategory& job);

    QString m_launcherDir;
    std::FILE* m_out;
    std::FILE* m_err;
};
