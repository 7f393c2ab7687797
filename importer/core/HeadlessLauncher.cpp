/*
 * Drives the launcher from a command line: it lists the kit's categories, reports what a run would
 * do, or runs the categories and then cleans the kit. run() checks the arguments, then hands over
 * to list(), status() or runCategories(), whose result is the exit status. status() starts the
 * runner itself for each job and keeps the heaviest code; runCategories() goes through
 * JobLauncher, one category at a time, and gathers each result for the outcome, the launch report
 * and the choice of files to keep. Ordinary lines go to m_out and errors to m_err.
 */
#include "HeadlessLauncher.h"

#include "CategoryRun.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "JobLauncher.h"
#include "KitCleaner.h"
#include "LaunchReport.h"
#include "RunnerLocator.h"
#include "StopSignals.h"
#include "TerminalText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

namespace {

const QString kList = QStringLiteral("--list");
const QString kAll = QStringLiteral("--all");
const QString kVariant = QStringLiteral("--variant");
// kStatus and kJson serve twice: as options of this launcher and as arguments passed on to the
// runner by status().
const QString kStatus = QStringLiteral("--status");
const QString kJson = QStringLiteral("--json");

// The statuses of sqlrunner --status, by what they weigh: the one a fleet must see wins.
int statusWeight(int status)
{
    // The order is not that of the numbers: among 0, 1 and 6 the 6 wins, but a 2, or a code not
    // listed here, outweighs it.
    switch (status) {
    case 0: return 0;
    case 1: return 1;
    case 6: return 2;
    default: return 3;
    }
}

// Flushed at once because the runners write to the same terminal by themselves: a heading left in
// the buffer could come out after the lines it announces.
void print(std::FILE* out, const QString& text)
{
    const QByteArray bytes = TerminalText::encode(text) + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

} // namespace

HeadlessLauncher::HeadlessLauncher(QString launcherDir, std::FILE* out, std::FILE* err)
    : m_launcherDir(std::move(launcherDir))
    , m_out(out)
    , m_err(err)
{
}

// The category names come from jobCategories(), so a new category shows up here by itself; the
// exit statuses are plain text and must be kept in step with the code.
QByteArray HeadlessLauncher::usage()
{
    QStringList names;
    for (const JobCategory& job : jobCategories())
        names << job.caption;
    return "Usage: importer [--list | --status [--json] | --all [--variant] | [--variant] CATEGORY...]\n"
           "Without arguments and with a display, opens the launcher's window.\n"
           "  --list       print the categories this kit can run and their job files\n"
           "  --status     say, for every category's job (variants included), what a run would do on\n"
           "               its database, and do nothing (sqlrunner --status); --json: as JSON\n"
           "  --all        run every available category in turn, as \"TOUT\" does, then remove the kit\n"
           "  CATEGORY...  run the categories named (button names, any letter case), then remove the kit:\n"
           "               "
        + names.join(QStringLiteral(", ")).toUtf8()
        + "\n"
           "  --variant    run each category's second job, as its check box does\n"
           "  -h, --help   print this help\n"
           "The runners work without a window; their lines come through. Exit status: the worst of\n"
           "the runners' statuses (0 all applied, 1 something not applied or nothing to run, 2 a\n"
           "run could not complete or the clean-up left a file, 3 stopped by a signal, 4 the kit\n"
           "was busy), 5 usage error (nothing done). The run's report: ImportDDMMYY-HHMMSS.json.\n"
           "With --status: 0 a run would change nothing, 6 it would apply or resume scripts, 1 it would\n"
           "apply nothing but not end with 0, 2 a status could not be read, 5 usage error.\n";
}

// Given to CommandLine::parse() as the accepted options, so a new one must be added here as well
// as handled in run(). Help is not in the list, as the parser reports it through its own member.
QStringList HeadlessLauncher::knownOptions()
{
    return {kList, kAll, kVariant, kStatus, kJson};
}

// Used by run() before any runner starts, which is what lets this status mean that nothing was
// done.
int HeadlessLauncher::usageError(const QString& message)
{
    print(m_err, QStringLiteral("importer: ") + message);
    std::fputs(usage().constData(), m_err);
    return static_cast<int>(ExitStatus::UsageError);
}

// Help comes first, then unknown options, then each mode with its own check of what may go with
// it. A combination that makes no sense is refused rather than partly obeyed, because a run ends
// by removing files.
int HeadlessLauncher::run(const QStringList& arguments)
{
    const CommandLine line = CommandLine::parse(arguments, knownOptions());
    if (line.help) {
        std::fputs(usage().constData(), m_out);
        return 0;
    }
    if (!line.unknownOption.isEmpty())
        return usageError(QStringLiteral("unknown option ") + line.unknownOption);

    // Handled before the other modes because --json is valid only here; any --json that gets past
    // this block is an error.
    if (line.has(kStatus)) {
        if (line.has(kList) || line.has(kAll) || line.has(kVariant) || !line.arguments.isEmpty())
            return usageError(QStringLiteral("--status takes nothing but --json"));
        return status(line.has(kJson));
    }
    if (line.has(kJson))
        return usageError(QStringLiteral("--json goes with --status"));
    const bool listing = line.has(kList);
    const bool all = line.has(kAll);
    const bool variant = line.has(kVariant);
    if (listing) {
        if (all || variant || !line.arguments.isEmpty())
            return usageError(QStringLiteral("--list takes nothing else"));
        return list();
    }
    if (all) {
        if (!line.arguments.isEmpty())
            return usageError(QStringLiteral("--all takes no category"));
        // Refuses the whole command when one category present in the kit has no variant, since
        // runCategories() would otherwise come to a job file that is not there after others had
        // run. Categories without their plain job file are passed over, as they would not be run.
        if (variant) {
            for (const JobCategory& job : jobCategories()) {
                if (job.jobFilePresent() && !variantPresent(job))
                    return usageError(QStringLiteral("category %1 has no variant in this kit (no %2)")
                                          .arg(job.caption, job.variantJobFile()));
            }
        }
        return runCategories(allCategories(), variant);
    }
    if (line.arguments.isEmpty())
        return usageError(QStringLiteral("nothing to do"));

    // Every name is checked before anything runs: a mistyped name removes nothing.
    QList<Category> named;
    for (const QString& name : line.arguments) {
        // Only a starting value: it is not read unless findCategory() has returned true.
        Category category = Category::Articles;
        if (!findCategory(name, category))
            return usageError(QStringLiteral("unknown category ") + name);
        if (!jobCategory(category).jobFilePresent())
            return usageError(QStringLiteral("category %1 is not in this kit (no %2)")
                                  .arg(jobCategory(category).caption, jobCategory(category).jobFile));
        if (variant && !variantPresent(jobCategory(category)))
            return usageError(QStringLiteral("category %1 has no variant in this kit (no %2)")
                                  .arg(jobCategory(category).caption, jobCategory(category).variantJobFile()));
        if (!named.contains(category))
            named << category;   // a category runs once, as its button is disabled afterwards
    }
    return runCategories(named, variant);
}

// Prints one line per category, with tabs between caption, job file and variant file; a variant
// that is not in the kit is still named, with a mark after it. An empty kit also returns 0, since
// listing nothing is not a failure.
int HeadlessLauncher::list()
{
    bool any = false;
    for (const JobCategory& job : jobCategories()) {
        if (!job.jobFilePresent())
            continue;
        any = true;
        print(m_out, QStringLiteral("%1\t%2\t%3").arg(job.caption, job.jobFile, job.variantJobFile())
                         + (variantPresent(job) ? QString() : QStringLiteral(" (absent)")));
    }
    if (!any)
        print(m_out, QStringLiteral("Aucune catégorie à exécuter dans ce dossier."));
    return 0;
}

// Asks the runner about each job present, the plain one and then its variant, one process after
// the other. A failure does not end the loop: its code is weighed with the others, so one
// unreadable database does not hide the state of the rest.
int HeadlessLauncher::status(bool json)
{
    const QString runner = RunnerLocator(m_launcherDir).locate();
    if (runner.isEmpty()) {
        print(m_err, QStringLiteral("importer: cannot start the runner (sqlrunner)"));
        return 2;
    }
    int worst = -1;
    QJsonArray jobs;
    for (const JobCategory& job : jobCategories()) {
        if (!job.jobFilePresent())
            continue;
        for (const bool variant : {false, true}) {
            if (variant && !variantPresent(job))
                continue;
            const QString jobFile = job.jobFileFor(variant);
            if (!json)
                print(m_out, QStringLiteral("=== %1 : %2").arg(job.caption, jobFile));
            QProcess process;
            // For JSON the runner's standard output is kept back to be parsed below, and only its
            // errors go through; otherwise both go straight to the terminal.
            process.setProcessChannelMode(json ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
            QStringList arguments{kStatus};
            if (json)
                arguments << kJson;
            process.start(runner, arguments << jobFile);
            // Waits without a time limit. The returned value is not used, as the process is asked
            // below how it ended.
            process.waitForFinished(-1);
            // error() is needed besides exitStatus(): a process that could not start still shows a
            // normal exit with code 0 and would pass for a job with nothing to do. A crash or a
            // failed start counts as 2.
            const int code = process.exitStatus() == QProcess::NormalExit && process.error() == QProcess::UnknownError
                ? process.exitCode()
                : 2;
            // -1 means no job seen yet, so the first code is taken whatever its weight.
            if (worst < 0 || statusWeight(code) > statusWeight(worst))
                worst = code;
            if (json) {
                QJsonObject entry;
                entry[QStringLiteral("category")] = job.caption;
                entry[QStringLiteral("job")] = jobFile;
                entry[QStringLiteral("variant")] = variant;
                entry[QStringLiteral("status")] = code;
                const QJsonDocument report = QJsonDocument::fromJson(process.readAllStandardOutput());
                // Output that is not a JSON object becomes null, and the entry stays with its
                // status.
                entry[QStringLiteral("report")] = report.isObject() ? QJsonValue(report.object()) : QJsonValue();
                jobs.append(entry);
            }
        }
    }
    // A kit without jobs gives 1, as nothing would be applied and a run would not end with 0
    // either.
    const int result = worst < 0 ? 1 : worst;
    if (json) {
        QJsonObject out;
        out[QStringLiteral("format")] = 1;
        out[QStringLiteral("program")] = QStringLiteral("importer");
        out[QStringLiteral("mode")] = QStringLiteral("status");
        out[QStringLiteral("status")] = result;
        // Follows the overall status: a job at 6 beside one at 2 gives 2 and false here, while
        // each entry of jobs keeps its own status.
        out[QStringLiteral("would_change")] = result == 6;
        out[QStringLiteral("jobs")] = jobs;
        const QByteArray bytes = QJsonDocument(out).toJson(QJsonDocument::Indented);
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
        std::fflush(m_out);
    } else if (worst < 0) {
        print(m_out, QStringLiteral("Aucune catégorie à exécuter dans ce dossier."));
    }
    return result;
}

bool HeadlessLauncher::variantPresent(const JobCategory& job)
{
    const QFileInfo info(job.variantJobFile());
    return info.exists() && !info.isDir();
}

// Runs the categories in the order given, then settles what happens to the kit. The loop ends
// early on a stop signal or on a status of 2 or more. A stop, or a list in which nothing could be
// run, returns before the cleaner is made, so no file is removed; every other case goes on to the
// clean-up, even after a failure, with the unfinished categories kept. Each of these ways out
// writes the launch report.
int HeadlessLauncher::runCategories(const QList<Category>& categories, bool variant)
{
    JobLauncher launcher(m_launcherDir);
    launcher.setRunnerOptions({QStringLiteral("--no-window")});
    launcher.setForwardInput(true);
    LaunchReport report(m_launcherDir);
    RunFilesWatch watch(m_launcherDir);
    // A stop signal stops the runner that works, as it would stop it when sent to the runner;
    // the kit then stays, so that the rest can be run again.
    StopSignals::token().setInterrupter([&launcher] { launcher.signalRunner(SIGTERM); });
    RunOutcome outcome;
    QList<CategoryRun> runs;
    QString stoppedAfter;
    for (Category category : categories) {
        if (StopSignals::requested() || !stoppedAfter.isEmpty())
            break;
        const JobCategory& job = jobCategory(category);
        // As "TOUT" clicks only the buttons still enabled: the job file must be there now.
        if (!job.jobFilePresent())
            continue;
        const QString jobFile = job.jobFileFor(variant);
        print(m_out, QStringLiteral("=== %1 : %2").arg(job.caption, jobFile));
        // Taken anew just before each runner, so that the files of the category before are not
        // collected as this one's.
        watch.snapshot();
        // The loop goes on after a failed start, so that the run is still recorded, counts in the
        // exit status and has its files kept.
        if (launcher.RunAndWait(jobFile) < 0)
            print(m_err, QStringLiteral("importer: cannot start the runner (sqlrunner)"));
        CategoryRun run;
        run.caption = job.caption;
        run.jobFile = jobFile;
        run.ending = launcher.lastEnding();
        run.status = launcher.lastExitStatus();
        // Not a status of the runner's, or its usage error: this launcher's 5 says nothing ran.
        if (run.ending != JobLauncher::Ending::Exited || run.status < 0
            || run.status >= static_cast<int>(ExitStatus::UsageError))
            run.status = static_cast<int>(ExitStatus::Incomplete);
        // Has to come before addCategory() and the copy into runs, which both need the logs and
        // reports it fills in.
        watch.collect(run, launcher.lastRunnerPid());
        outcome.note(static_cast<ExitStatus>(run.status));
        report.addCategory(run);
        runs << run;
        print(m_out, QStringLiteral("=== %1 : statut %2").arg(job.caption).arg(run.status));
        // What comes next may need what this category did not do (Statistiques need the
        // articles), and a server or kit that failed it would fail the next one the same way.
        if (run.stopsTheRest())
            stoppedAfter = job.caption;
    }
    // The interrupter holds a reference to the local launcher, so it is taken away before this
    // method can return.
    StopSignals::token().setInterrupter({});
    // Asked again after the loop, to catch a signal that came during the last category, when no
    // further turn would have seen it.
    if (StopSignals::requested()) {
        outcome.note(ExitStatus::Stopped);
        const QString line = QStringLiteral("Arrêt demandé : le kit reste en place.");
        print(m_out, line);
        report.setNote(line);
        report.write(outcome.exitCode());
        return outcome.exitCode();
    }
    // Reached when each job file chosen was gone by its turn, or when --all found none; a stop has
    // already returned above.
    if (runs.isEmpty()) {
        // A kit without any job of its categories did nothing: not a success, and it stays.
        outcome.note(ExitStatus::NotAllApplied);
        const QString line = QStringLiteral("Aucune catégorie à exécuter dans ce dossier : le kit reste en place.");
        print(m_out, line);
        report.setNote(line);
        report.write(outcome.exitCode());
        return outcome.exitCode();
    }
    // Only a note: the clean-up still follows, for the categories that succeeded before the
    // failure.
    if (!stoppedAfter.isEmpty()) {
        const QString line = QStringLiteral("Échec de %1 : les catégories suivantes ne sont pas lancées.").arg(stoppedAfter);
        print(m_out, line);
        report.setNote(line);
    }
    print(m_out, QStringLiteral("Terminé."));
    try {
        KitCleaner cleaner(m_launcherDir);
        cleaner.setUnattended(true);
        // Must come before cleanUp(), which has to know what to leave. The lines are printed only
        // if the clean-up takes place, since they make no sense when the whole kit stays.
        const QStringList keptLines = keepUnfinished(cleaner, runs);
        if (!cleaner.cleanUp()) {
            const QString line = QStringLiteral("Une autre exécution est en cours dans ce dossier : le kit reste en place.");
            print(m_out, line);
            report.setCleanUp(false, line, {});
            outcome.note(ExitStatus::Incomplete);
        } else {
            for (const QString& line : keptLines)
                print(m_out, line);
            for (const QString& name : cleaner.erased())
                print(m_out, QStringLiteral("Fichier des mots de passe effacé : ") + name);
            for (const QString& name : cleaner.deletedForGood())
                print(m_out, QStringLiteral("Supprimé sans passer par la corbeille : ") + name);
            // A file left behind may hold the administrator's passwords: the run did not end clean.
            for (const QString& name : cleaner.leftBehind())
                print(m_out, QStringLiteral("Nettoyage incomplet, fichier resté en place : ") + name);
            // A file deleted without going through the recycle bin counts as much as one left
            // behind: either makes the run incomplete, even if every script was applied.
            if (!cleaner.leftBehind().isEmpty() || !cleaner.deletedForGood().isEmpty())
                outcome.note(ExitStatus::Incomplete);
            report.setCleanUp(cleaner);
        }
    } catch (...) {
        // As the window's closing: the end comes whatever the clean-up met.
        report.setCleanUp(false, QStringLiteral("the clean-up failed"), {});
        outcome.note(ExitStatus::Incomplete);
    }
    // Written last, so that it carries the status with the clean-up counted in. If it cannot be
    // written, only the exit status can still tell, which is why the outcome is noted again
    // afterwards.
    if (report.write(outcome.exitCode()).isEmpty()) {
        print(m_err, QStringLiteral("importer: rapport d'exécution impossible à écrire dans ") + m_launcherDir);
        outcome.note(ExitStatus::Incomplete);
    }
    return outcome.exitCode();
}
