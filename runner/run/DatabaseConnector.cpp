/*
 * Opens the one connection a run works through, as the administrator. An attempt has two steps:
 * the candidate passwords are tried on the services manager, then the database is opened with the
 * one it accepted. ConnectDatabase repeats such attempts, logs them, reports the cause of a final
 * failure and asks about other connected users; tryConnection makes a single attempt quietly and
 * closes again. Both leave their result in m_lastFailure, already cleared of passwords by
 * attemptOnce. The client library is settled before either step, because the probe and the
 * database must use the same one.
 */
#include "DatabaseConnector.h"

#include "ClientLibraryChooser.h"
#include "Database.h"
#include "FbClient.h"
#include "RunObserver.h"
#include "Platform.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ServiceManager.h"
#include "Transaction.h"

namespace {

// Each failed attempt is followed by a pause, the last one included, so a server that never
// answers costs 11 times 500 ms, 5.5 seconds, on top of the time the attempts themselves take.
constexpr int kMaxAttempts = 11;
constexpr uint32_t kRetryPauseMs = 500;
constexpr uint32_t kServicePollMs = 5;
constexpr int kDefaultPort = 3050;
constexpr int kQuestionSeconds = 5;

const QString kAdminUser = QStringLiteral("SYSDBA");
const QString kCharacterSet = QStringLiteral("ISO8859_1");
const QString kFailure = QStringLiteral("Impossible de se connecter à la base.");

} // namespace

DatabaseConnector::DatabaseConnector(RunState& state, RunLog& log, RunMessages& messages, ConnectionSplash& splash,
                                     Database& database, AdminPasswordCandidates candidates)
    : m_state(state)
    , m_log(log)
    , m_messages(messages)
    , m_splash(splash)
    , m_database(database)
    , m_candidates(std::move(candidates))
    , m_programDir(Platform::programDir())
{
    // The handler holds this connector's address, and the destructor reaches the database again to
    // remove it, so the database must outlive the connector.
    m_database.defaultTransaction().setBeforeStart([this](Transaction& t) { TransR40BeforeStart(t); });
}

DatabaseConnector::DatabaseConnector(RunState& state, RunLog& log, RunnerUi& frontEnd, Database& database,
                                     AdminPasswordCandidates candidates)
    : DatabaseConnector(state, log, frontEnd, frontEnd, database, std::move(candidates))
{
}

DatabaseConnector::~DatabaseConnector()
{
    // A transaction started later would otherwise call into a connector that no longer exists.
    m_database.defaultTransaction().setBeforeStart({});
}

QString DatabaseConnector::serverPart() const
{
    const TConfigBelvo& s = m_state.ServerSettings;
    if (s.ServerPort == kDefaultPort)
        return s.ServerAddress;
    return s.ServerAddress + QLatin1Char('/') + QString::number(s.ServerPort);
}

QString DatabaseConnector::connectionString() const
{
    return serverPart() + QLatin1Char(':') + m_state.ServerSettings.DatabaseName;
}

QString DatabaseConnector::serviceManagerName() const
{
    return serverPart() + QStringLiteral(":service_mgr");
}

QString DatabaseConnector::ChooseClientLibrary() const
{
    // Settled at the first call and kept, so later calls do not search again or log the same
    // refusals twice.
    if (!m_library.isEmpty())
        return m_library;
    // A file that is there may still not load (a 32-bit library for a 64-bit runner, another
    // program's file of that name): each is tried in order, and each refusal logged with its
    // reason, until one loads. None loads: the last, the bare fallback name, stays.
    const QStringList dirs = m_state.ProgramFilesDirs.isEmpty() ? QStringList{m_state.ProgramFilesDir}
                                                                : m_state.ProgramFilesDirs;
    const QStringList candidates = ClientLibraryChooser::candidates(m_programDir, dirs);
    for (const QString& path : candidates) {
        // Noted before the load is tried, so that the last candidate remains the choice even when
        // it fails too. That last refusal is not logged here; ConnectDatabase logs it when it
        // loads the library by name.
        m_library = path;
        try {
            FbClient::load(path);
            break;
        } catch (const std::exception& e) {
            if (path != candidates.last())
                m_log.write(QStringLiteral("Bibliothèque cliente écartée : %1 (%2)")
                                .arg(path, QString::fromLocal8Bit(e.what())));
        }
    }
    return m_library;
}

bool DatabaseConnector::ProbeAdminPassword(int& index)
{
    index = -1;
    // Assumed until a failure has another cause. With candidates 1 and 2 refused but 0 stopped by
    // a network error it ends false, and ConnectDatabase goes on retrying.
    m_everyPasswordRefused = true;
    const QString library = ChooseClientLibrary();
    for (int candidate : {1, 2, 0}) {
        try {
            ServiceManager service(FbClient::load(library));
            service.attach(serviceManagerName(), kAdminUser, GetCandidatePassword(candidate));
            // The password is already accepted at this point; a service still at work is waited
            // for in steps of 5 ms before detaching.
            while (service.serviceRunning())
                m_messages.waitPumping(kServicePollMs);
            service.detach();
            index = candidate;
            m_everyPasswordRefused = false;
            return true;
        } catch (const FbError& e) {
            // Refused, unreachable or no library: the next candidate is tried, silently.
            if (ConnectionFailure::of(e).cause != ConnectionFailure::Cause::Credentials)
                m_everyPasswordRefused = false;
        } catch (const std::exception&) {
            m_everyPasswordRefused = false;
        }
    }
    return false;
}

QString DatabaseConnector::withoutPasswords(QString text) const
{
    for (int index : {0, 1, 2}) {
        const QString password = QString::fromLatin1(GetCandidatePassword(index));
        // Replacing an empty search text would put asterisks between the characters of the whole
        // message.
        if (!password.isEmpty())
            text.replace(password, QStringLiteral("***"));
    }
    return text;
}

ConnectionFailure DatabaseConnector::attemptOnce()
{
    int index = -1;
    // The result is not looked at: the database is tried even when index stays -1, and the failure
    // returned is that of the open, not of the probe.
    ProbeAdminPassword(index);
    m_database.setParams({kAdminUser, GetCandidatePassword(index), kCharacterSet});
    ConnectionFailure failure;
    try {
        m_database.open();
    } catch (const FbError& e) {
        failure = ConnectionFailure::of(e);
    } catch (const std::exception& e) {
        failure.cause = ConnectionFailure::Cause::Other;
        failure.serverText = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure.cause = ConnectionFailure::Cause::Other;
    }
    // Reached whether the open worked or not, since every exception is caught above: the
    // parameters hold the password only while the open needs it.
    m_database.setParams({kAdminUser, std::string(), kCharacterSet});
    // This text later goes to the log and to the observer, so it is masked before anyone can store
    // it.
    failure.serverText = withoutPasswords(failure.serverText);
    return failure;
}

QString DatabaseConnector::causeLine() const
{
    QString line = QStringLiteral("Cause : ")
                 + m_lastFailure.explanation(m_state.ServerSettings.DatabaseName, serverPart());
    if (!m_lastFailure.serverText.isEmpty())
        line += QStringLiteral(" (serveur : %1)").arg(m_lastFailure.serverText);
    return line;
}

ConnectionFailure DatabaseConnector::tryConnection()
{
    // A connection already open is left as it is, and not closed as the one made below is.
    if (m_database.connected())
        return {};
    m_database.setDBName(connectionString());
    m_database.setLibraryName(ChooseClientLibrary());
    m_lastFailure = attemptOnce();
    m_database.close();
    return m_lastFailure;
}

bool DatabaseConnector::ConnectDatabase()
{
    if (m_database.connected())
        return true;

    bool terminating = false;
    // Runs on every way out, an exception included. It reports nothing when the operator answered
    // No or a stop was requested, since the missing connection is then intended.
    auto cleanUp = [&] {
        m_splash.hideSplash();
        if (!m_database.connected() && !terminating && !m_state.stop().requested()) {
            m_log.write(kFailure, true);
            // What the server said, which the lines above do not: the cause to act on.
            if (m_lastFailure.failed()) {
                m_log.write(causeLine(), true);
                m_state.observer().connectionFailed(m_lastFailure.reasonName(), m_lastFailure.serverText);
            }
            m_messages.showErrorBox(kFailure);
        }
    };

    try {
        m_splash.showSplash(QStringLiteral("Connexion à la base de données..."));
        m_messages.processEvents();

        const QString connection = connectionString();
        const QString library = ChooseClientLibrary();
        m_database.setDBName(connection);
        m_database.setLibraryName(library);
        m_log.writeStamped(QStringLiteral("---Opening DB \"") + connection + QStringLiteral("\" (") + library
                           + QLatin1Char(')'));
        // The name above is the one chosen, possibly a bare fallback: say which file it is.
        try {
            m_log.write(QStringLiteral("Bibliothèque cliente chargée : ") + FbClient::load(library)->loadedFrom());
        } catch (const std::exception& e) {
            m_log.write(QStringLiteral("Aucune bibliothèque cliente trouvée : %1 (%2)")
                            .arg(library, QString::fromLocal8Bit(e.what())));
        }
        // If a stop prevents even the first attempt, cleanUp and lastFailure must not find the
        // failure of an earlier call.
        m_lastFailure = {};

        for (int attempt = 1; attempt <= kMaxAttempts && !m_database.connected() && !m_state.stop().requested();
             ++attempt) {
            m_log.write(QStringLiteral("Connexion base ") + connection, true);
            m_splash.setSplashText(QStringLiteral("Connexion à la base de données (%1)...").arg(attempt));
            m_lastFailure = attemptOnce();
            if (m_lastFailure.failed())
                m_log.write(QStringLiteral("Erreur de connexion à la base ") + connection, true);
            m_messages.processEvents();
            // A server that answered and refused every password refuses them again: the retries
            // are for a server that does not answer yet.
            if (m_lastFailure.cause == ConnectionFailure::Cause::Credentials && probeRefusedEveryPassword())
                break;
            if (!m_database.connected() && !m_state.stop().requested())
                m_messages.waitPumping(kRetryPauseMs);
        }

        if (m_database.connected()) {
            // The count includes this connection: 3 attachments mean 2 other users, and 1 means
            // nobody to ask about.
            const int attachments = m_database.attachmentCount();
            m_splash.connectionOpened();
            if (!m_state.SilentMode && attachments > 1) {
                const QString others = QString::number(attachments - 1);
                const int answer = m_messages.showTimedMessage(
                    QStringLiteral("Il y a ") + others + QStringLiteral(" utilisateur(s) connecté(s) à la base.")
                        + QStringLiteral("\r\nVoulez vous continuer ?"),
                    MsgDlgType::Warning, MsgDlgBtn::Yes | MsgDlgBtn::No, kQuestionSeconds);
                // Only No ends the run; with another result the connection is kept and the work
                // goes on.
                if (answer == ModalResult::No) {
                    m_log.write(others + QStringLiteral(" utilisateur(s) connecté(s) à la base."), true);
                    m_database.close();
                    // Set before the process is ended, so that cleanUp reports no connection
                    // failure should the call return.
                    terminating = true;
                    m_messages.terminateProcess(0);
                }
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return m_database.connected();
}

void DatabaseConnector::TransR40BeforeStart(Transaction& transaction) const
{
    // WaitOnLocks is read at each start, so a change to it holds from the next transaction on.
    transaction.setParams(transactionParams(m_state.WaitOnLocks));
}

QStringList DatabaseConnector::transactionParams(bool waitOnLocks)
{
    // With rec_version a read takes the latest committed version of a row that another transaction
    // is changing. The wait choice matters to a write that meets such a row: it waits for the
    // other transaction to end, or fails at once with nowait.
    return {QStringLiteral("write"), waitOnLocks ? QStringLiteral("wait") : QStringLiteral("nowait"),
            QStringLiteral("rec_version"), QStringLiteral("read_committed")};
}
