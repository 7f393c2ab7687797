/*
 * Carries one run from the kit's lock to the closing message: startUp decides whether there is a
 * job to run, runJob goes through its scripts, and closeSequence detaches from the database. The
 * steps share RunState: exit statuses are noted in its Outcome, stop and cancel requests are
 * polled between steps, and its Observer is this run's report. The applier has to be set before
 * startUp, which may already ask it about missing scripts. Two flags keep the failure line and the
 * stop line to one each, although several paths, one of them on another thread, can reach them.
 */
#include "RunControl.h"

#include "JobLoader.h"
#include "Platform.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ScriptApplier.h"
#include "StopSignals.h"

#include <QFileInfo>

namespace {

// Has to stay under the 5 seconds that RunControl.h gives for ending a stuck process, with room
// left to write the log line and the report.
constexpr int kStopGraceMs = 4000;

} // namespace

RunControl::RunControl(RunState& state, RunLog& log, RunMessages& messages, JobProgress& progress,
                       const QString& programDir)
    : m_state(state)
    , m_log(log)
    , m_messages(messages)
    , m_progress(progress)
    , m_programDir(programDir)
    , m_runLock(programDir)
    , m_report(state)
{
    // The state keeps a pointer to a member of this object, so the state must outlive the
    // RunControl and the destructor has to take the pointer back.
    m_state.Observer = &m_report;
}

RunControl::RunControl(RunState& state, RunLog& log, RunnerUi& frontEnd, const QString& programDir)
    : RunControl(state, log, frontEnd, frontEnd, programDir)
{
}

RunControl::~RunControl()
{
    m_state.Observer = &RunObserver::none();
}

bool RunControl::writeReport()
{
    // The code is read at the moment of the call, so every status has to be noted before;
    // RunSequence::finish notes Stopped first for this reason.
    return writeReport(m_state.Outcome.exitCode());
}

bool RunControl::writeReport(int exitCode)
{
    return m_report.write(exitCode);
}

RunControl::StartUp RunControl::startUp(const QStringList& arguments)
{
    // One run per kit: a second one touches neither the database nor any file.
    const RunLock::Result lock = m_runLock.tryAcquire();
    // Only a lock held by a live run ends the start-up. CannotCreate goes on without a lock and is
    // logged further down, once the job is known to have scripts.
    if (lock == RunLock::Result::HeldByLiveRun) {
        m_state.Outcome.note(ExitStatus::KitBusy);
        m_messages.showTimedMessage(QStringLiteral("Une autre exécution est en cours dans ce dossier, aucune action."),
                                  MsgDlgType::Warning, MsgDlgBtn::OK, 6);
        return StartUp::Terminate;
    }
    const QString first = arguments.isEmpty() ? QString() : arguments.first();
    if (arguments.isEmpty() || !QFileInfo(first).isFile()) {
        m_state.Outcome.note(ExitStatus::UsageError);
        m_messages.showTimedMessage(QStringLiteral("Aucune configuration définie.\n\r") + QString::number(arguments.size())
                                      + QStringLiteral("\n\r") + first,
                                  MsgDlgType::Information, MsgDlgBtn::OK, 6);
        return StartUp::Terminate;
    }

    // Told before the load, so the report has the job's path even when the loader refuses the job.
    m_report.jobLoaded(first);
    JobLoader loader(m_state, m_log, m_messages, m_programDir);
    if (loader.loadJob(first, static_cast<int>(arguments.size())) == JobLoader::Result::Refused)
        return StartUp::Close;
    // Checked before the missing scripts are looked up, so a stop that came in during the load
    // does not lead to a question to the database.
    if (m_state.stop().requested()) {
        logStopped();
        return StartUp::Terminate;
    }
    if (m_state.ScriptFiles.isEmpty() && !m_state.MissingScripts.isEmpty() && m_applier
        && m_applier->recordReachable()) {
        // Every script of the job missing from the kit: a job run again after its last
        // commit. The database's record says which an earlier run applied; when it knows them
        // all the job is applied. (A database out of reach changes nothing: no script, status 1.)
        m_log.write(QString());
        // With three scripts missing and all three on record this gives 0 and the run closes
        // normally. With only two on record it gives 1, NotAllApplied is already noted, and
        // control falls through to the "no sql file" message below.
        if (noteMissingScripts() == 0)
            return StartUp::Close;
    }
    if (m_state.ScriptFiles.isEmpty()) {
        // A job that runs nothing is not a job applied.
        m_state.Outcome.note(ExitStatus::NotAllApplied);
        m_messages.showTimedMessage(QStringLiteral("Aucun fichier sql trouvé"), MsgDlgType::Information, MsgDlgBtn::OK, 6);
        return StartUp::Terminate;
    }
    if (m_state.DebugMode)
        m_log.write(QStringLiteral("mode DEBUG"));
    if (lock == RunLock::Result::CannotCreate)
        m_log.write(QStringLiteral("Verrou d'exécution impossible à créer : exécution sans verrou du dossier."));
    m_log.write(QString());
    return StartUp::RunJob;
}

void RunControl::runJob()
{
    const bool silent = m_state.SilentMode;
    try {
        if (!silent) {
            m_progress.beginProgress(QStringLiteral("Execution de scripts..."), QStringLiteral("Veuillez patienter..."),
                                     static_cast<int>(m_state.ScriptFiles.size()));
        }
        const qsizetype count = m_state.ScriptFiles.size();
        for (qsizetype i = 0; i < count; ++i) {
            // Set before the script starts and left alone after the loop, so it still tells the
            // last script reached when the loop is left early.
            m_currentScript = i;
            const QString path = m_state.ScriptFiles.at(i);
            const QString caption = m_state.ScriptCaptions.value(i);
            m_progress.showScriptPath(path);
            m_messages.waitPumping(100);
            if (!caption.isEmpty()) {
                m_log.write(caption);
                if (!silent)
                    m_progress.setProgressText(caption + QStringLiteral("..."));
            } else if (!silent) {
                m_progress.setProgressText(QStringLiteral("Veuillez patienter..."));
            }
            m_log.writeStamped(QStringLiteral(" - Chargement fichier : ") + QFileInfo(path).fileName(), true);
            // A request that arrived during the pause above ends the loop before the observer
            // hears of this script, so no start is reported for it.
            if (m_state.CancelRequested || m_state.stop().requested())
                break;
            m_state.observer().scriptStarting(i, m_state.BulkExecution);
            // A function given through setApplyScript takes the applier's place for the scripts
            // only; the applier still answers for missing scripts and closes the database.
            if (m_applyScript)
                m_applyScript(path);
            else if (m_applier)
                m_applier->applyScript(path);
            // The position counts finished scripts: with three scripts it goes 1, 2, 3, up to the
            // size given to beginProgress.
            if (!silent)
                m_progress.setProgressPosition(static_cast<int>(i + 1));
            if (m_state.CancelRequested || m_state.stop().requested())
                break;
        }
        if (m_state.CancelRequested && m_currentScript + 1 < count)
            m_state.Outcome.note(ExitStatus::NotAllApplied);   // scripts were left out
        // Also reached after a cancel or a stop, but not when a script throws.
        noteMissingScripts();
        if (m_state.stop().requested())
            logStopped();
        if (!silent)
            m_progress.endProgress();
    } catch (...) {
        // Logged when it happens; the front end reports it once the closing sequence has run.
        m_state.observer().scriptEnded(RunObserver::Outcome::Failed, false,
                                       exceptionText(std::current_exception()));
        // Must come before the rethrow: it sets m_failureLogged, so the front end's later
        // noteFailure adds the status without a second line.
        logCurrentException();
        if (m_state.stop().requested())
            logStopped();
        m_progress.endProgress();
        throw;
    }
}

int RunControl::noteMissingScripts()
{
    int notApplied = 0;
    // A script an earlier run applied and removed from the kit is not missing work.
    for (const QString& name : std::as_const(m_state.MissingScripts)) {
        // After a cancel or a stop the record is no longer asked, and each missing script counts
        // as not applied. The same holds without an applier.
        if (!m_state.CancelRequested && !m_state.stop().requested() && m_applier && m_applier->appliedEarlier(name)) {
            m_log.write(QStringLiteral("Script déjà appliqué : ") + name, true);
            m_state.observer().missingScriptApplied(name);
        } else {
            m_state.Outcome.note(ExitStatus::NotAllApplied);
            ++notApplied;
        }
    }
    return notApplied;
}

void RunControl::closeSequence(bool startMenuProgram)
{
    try {
        if (m_applier)
            m_applier->closeDatabase();
    } catch (...) {
        // The applier reports its own failures; the closing sequence must still run.
    }
    // runJob indexes this list, so it may be emptied only once the loop is over.
    m_state.ScriptFiles.clear();

    // A stopped run ends without its message and without the menu program.
    if (m_state.stop().requested())
        return;
    m_messages.showTimedMessage(QStringLiteral("Opération terminée."), MsgDlgType::Information, MsgDlgBtn::OK,
                              m_state.SilentMode ? 1 : 6);

    // The stop is asked about again because one may arrive while the closing message is shown.
    if (startMenuProgram && !m_state.SilentMode && !m_state.stop().requested()) {
        const QString menu = Platform::productProgramPath(Platform::programFilesDir(), Platform::menuProgramName());
        if (QFileInfo(menu).isFile()) {
            Platform::startHiddenProgram(menu);
        }
    }
}

void RunControl::noteFailure(const QString& text)
{
    // A message alone would leave no trace of why the job stopped.
    if (!m_failureLogged)
        m_log.writeStamped(QStringLiteral("-Erreur : ") + text);
    m_failureLogged = true;
    // Outside the condition on purpose: runJob logs its failure through logCurrentException, which
    // notes no status, so this is where Incomplete gets noted for it.
    m_state.Outcome.note(ExitStatus::Incomplete);
}

QString RunControl::exceptionText(std::exception_ptr failure)
{
    try {
        // Rethrowing is the way to reach the exception's type. The pointer must not be null, so
        // callers pass std::current_exception() from inside a catch block.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue.");
    }
}

void RunControl::logCurrentException()
{
    if (!m_failureLogged)
        m_log.writeStamped(QStringLiteral("-Erreur : ") + exceptionText(std::current_exception()));
    m_failureLogged = true;
}

QString RunControl::stoppedLine(bool workUndone) const
{
    return QStringLiteral("-Arrêt demandé (") + StopSignals::signalName(m_state.stop().signalNumber())
        + (workUndone ? QStringLiteral(") : exécution interrompue, transaction annulée.")
                      : QStringLiteral(") : exécution interrompue."));
}

void RunControl::logStopped()
{
    // The main thread and the stop watcher can both get here; the atomic exchange lets just the
    // first one write the line.
    if (m_stopLogged.exchange(true))
        return;
    m_log.writeStamped(stoppedLine(m_state.StopUndidWork), true);
}

void RunControl::armLastResort()
{
    // The callback holds this object's address, so disarmLastResort has to run before the object
    // goes; RunSequence's destructor does that.
    StopSignals::setLastResort([this] { logStoppedFromWatcher(); }, kStopGraceMs,
                               static_cast<int>(ExitStatus::Stopped));
}

void RunControl::disarmLastResort()
{
    StopSignals::setLastResort({}, kStopGraceMs, static_cast<int>(ExitStatus::Stopped));
}

// Runs while the main thread may be stuck in the middle of anything, so it writes through RunLog
// objects of its own instead of m_log, and gives the report the Stopped status directly, since
// Outcome may not have it yet.
void RunControl::logStoppedFromWatcher()
{
    // A commit under way may still be completed by the server: the operator must know.
    if (const std::optional<QString> script = m_state.Committing.script()) {
        RunLog(m_state, nullptr).writeStamped(QStringLiteral("-Arrêt forcé pendant la validation de ") + *script
                                              + QStringLiteral(" : vérifier la base avant de relancer ce script."));
        // Keeps the general line below from being written: it says the transaction was rolled
        // back, which cannot be claimed for a commit still in flight.
        m_stopLogged = true;
    }
    if (!m_stopLogged.exchange(true))
        RunLog(m_state, nullptr).writeStamped(stoppedLine(true));
    // The process ends right after this: its report says it was stopped.
    m_report.write(static_cast<int>(ExitStatus::Stopped));
}
