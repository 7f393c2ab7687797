/*
 * Turns the command-line argument into the script lists and run settings in RunState. loadJob
 * first loads the server settings, since the job file's address and port fall back on them, then
 * resolves the argument and either lists a single script or reads a job file. In the job file the
 * flags and server values are read before the scripts, which addScript resolves one by one into
 * found, missing or duplicate. An optional listener hears of details that do not change the run.
 */
#include "JobLoader.h"

#include "IniFile.h"
#include "Platform.h"
#include "ResolvePath.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunMessages.h"
#include "ScriptFileKind.h"
#include "ServerSettingsLoader.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kConfiguration = QStringLiteral("configuration");
const QString kScripts = QStringLiteral("scripts");

#ifdef Q_OS_WIN
// Lowers only A to Z by adding 32, so "KIT\É.SQL" becomes "kit\É.sql" with the accented capital
// kept.
QString asciiLower(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return text;
}
#endif

// The keys of "configuration" that a run reads; any other is passed over.
const QStringList kConfigurationKeys{QStringLiteral("base"),   QStringLiteral("ip"),     QStringLiteral("port"),
                                     QStringLiteral("centre"), QStringLiteral("param1"), QStringLiteral("param2"),
                                     QStringLiteral("param3"), QStringLiteral("wait"),   QStringLiteral("bulk"),
                                     QStringLiteral("lockwait")};

} // namespace

JobLoader::JobLoader(RunState& state, RunLog& log, RunMessages& messages, const QString& programDir)
    : m_state(state)
    , m_log(log)
    , m_messages(messages)
    , m_programDir(programDir)
{
}

QString JobLoader::resolvePath(const QString& name) const
{
    return ::resolvePath(m_programDir, name);
}

JobLoader::Result JobLoader::loadJob(const QString& argument, int argumentCount)
{
    ServerSettingsLoader(m_state).loadServerSettings();
    m_state.CentreId = m_state.JobCentre = 1000;
    m_state.SilentMode = false;
    m_state.DebugMode = false;

    QString path = resolvePath(argument);
#ifdef Q_OS_WIN
    path = asciiLower(path);
#endif
    // File names are case-sensitive here: the path stays as found, or it would name another file.

    if (path.isEmpty()) {
        // An argument that names no file still returns Loaded, with nothing added to the lists;
        // the failure is carried by the noted UsageError.
        m_messages.showTimedMessage(QStringLiteral("Aucun fichier trouvé.\n\r") + QString::number(argumentCount)
                                        + QStringLiteral("\n\r") + argument,
                                    MsgDlgType::Information, MsgDlgBtn::OK, 6);
        m_state.Outcome.note(ExitStatus::UsageError);
        return Result::Loaded;
    }

    if (ScriptFileKind::isScript(path)) {
        m_log.ensureLogFile();
        m_log.write(QStringLiteral("ajout fichier ") + path);
        m_state.observer().scriptListed(QFileInfo(path).fileName(), path);
        m_state.ScriptFiles.append(path);
        m_state.ScriptCaptions.append(QStringLiteral("traitement des données"));
        return Result::Loaded;
    }

    // Silent mode is still off here, so even a silent job gets its (empty) log file.
    m_log.ensureLogFile();
    readJobFile(path);

    // This can only be tested after the job file is read, since both the flag and the address may
    // come from it. The address is compared as text, and the scripts are already listed by now, so
    // the caller must act on Refused rather than on empty lists.
    if (m_state.ServerOnly && m_state.ServerSettings.ServerAddress != QLatin1String("127.0.0.1")) {
        m_state.SilentMode = true;
        m_log.write(QStringLiteral("# Ce poste n'est pas un serveur, aucune action."), true);
        m_state.Outcome.note(ExitStatus::Incomplete);
        return Result::Refused;
    }
    return Result::Loaded;
}

std::optional<int> JobLoader::readInteger(const IniFile& ini, const QString& key) const
{
    const std::optional<int> value = ini.readInteger(kConfiguration, key);
    // Absent, empty and malformed values all come back as nothing, but only a non-empty malformed
    // one is reported to the listener.
    if (!value && m_listener) {
        const QString text = ini.readString(kConfiguration, key);
        if (!text.isEmpty())
            m_listener->notAnInteger(key, text);
    }
    return value;
}

void JobLoader::readJobFile(const QString& path)
{
    IniFile ini;
    // Unreadable: every key below takes its default.
    if (!ini.load(path) && m_listener)
        m_listener->jobFileUnreadable();

    // A flag is an integer: 0 off, any other on; absent, empty or not an integer: its default.
    auto readFlag = [&](const QString& key, bool fallback = false) {
        // With fallback false, "2" gives true, while "yes" is not an integer and gives false;
        // "bulk" passes true, so only a readable 0 turns it off.
        return readInteger(ini, key).value_or(fallback ? 1 : 0) != 0;
    };
    TConfigBelvo& server = m_state.ServerSettings;
    server.DatabaseName = ini.readString(kConfiguration, QStringLiteral("base"), QStringLiteral("r40_gestion"));
    // The fallback serves an absent key only: an "ip" key present without a value gives an empty
    // address.
    server.ServerAddress = ini.readString(kConfiguration, QStringLiteral("ip"), server.ServerAddress);
    server.ServerPort = readInteger(ini, QStringLiteral("port")).value_or(server.ServerPort);
    m_state.CentreId = readInteger(ini, QStringLiteral("centre")).value_or(1000);
    m_state.JobCentre = m_state.CentreId;
    m_state.DebugMode = readFlag(QStringLiteral("param1"));
    m_state.SilentMode = readFlag(QStringLiteral("param2"));
    m_state.ServerOnly = readFlag(QStringLiteral("param3"));
    m_state.WaitOnLocks = readFlag(QStringLiteral("wait"));
    m_state.BulkExecution = readFlag(QStringLiteral("bulk"), true);
    // A negative value becomes 0, so -5 means 0 seconds; without a usable value the figure already
    // in the state is kept.
    m_state.DatabaseLockWaitSeconds =
        std::max(0, readInteger(ini, QStringLiteral("lockwait")).value_or(m_state.DatabaseLockWaitSeconds));

    if (m_listener) {
        for (const QString& key : ini.readKeys(kConfiguration)) {
            if (!kConfigurationKeys.contains(key, Qt::CaseInsensitive))
                m_listener->unknownKey(key);
        }
    }

    if (m_state.WaitOnLocks)
        m_log.writeStamped(QStringLiteral(" transaction \"Wait\""));

    const QStringList scriptKeys = ini.readKeys(kScripts);
    // A key repeated on two lines appears twice in scriptKeys but reads its first value both
    // times, so addScript drops the second as a duplicate.
    for (int index = 0; index < scriptKeys.size(); ++index)
        addScript(index, scriptKeys[index], ini.readString(kScripts, scriptKeys[index]));
}

void JobLoader::addScript(int index, const QString& key, const QString& value)
{
    // Split at the first ";": the file name before it, the caption (further ";" included) after.
    const qsizetype separator = value.indexOf(QLatin1Char(';'));
    // "a.sql;Step 1;end" gives the name "a.sql" and the caption "Step 1;end"; without a ";" the
    // caption is empty.
    const QString name = separator < 0 ? value : value.left(separator);
    const QString caption = separator < 0 ? QString() : value.mid(separator + 1);

    const QString resolved = resolvePath(name);
    // Called before the duplicate test, so the listener also hears of lines the run skips.
    if (m_listener)
        m_listener->scriptLine(index, key, value, resolved);
    // A script listed twice runs once (the kit check reports the second line as an error).
    const bool listedBefore = resolved.isEmpty()
        ? m_state.MissingScripts.contains(QFileInfo(name).fileName(), Platform::fileNameCase())
        : m_state.ScriptFiles.contains(resolved, Platform::fileNameCase());
    // Found scripts are compared by resolved path, missing ones by bare file name because that is
    // what MissingScripts stores.
    if (listedBefore) {
        m_log.writeStamped(QStringLiteral("-Doublon ignoré : ") + key + QLatin1Char('=') + value);
        return;
    }
    m_state.observer().scriptListed(name, resolved);
    if (resolved.isEmpty()) {
        m_log.writeStamped(QStringLiteral("-Not found : ") + key + QLatin1Char('=') + value);
        // Not applied, unless the database's record says an earlier run applied it (the batch
        // looks once connected).
        m_state.MissingScripts.append(QFileInfo(name).fileName());
        return;
    }
    // ScriptFiles and ScriptCaptions are parallel lists: each append to one needs its match in the
    // other, even with an empty caption, or later captions would shift to the wrong script.
    m_state.ScriptFiles.append(resolved);
    m_state.ScriptCaptions.append(caption);
    m_log.writeStamped(QStringLiteral("-Added : ") + resolved);
}
