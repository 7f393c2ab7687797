/*
 * Builds one wine prefix for a test program and hands each case a kit of Windows programs that
 * runs in it. setUp must succeed first: it makes a temporary root, points this process's
 * environment at it, starts a wineserver there, and has make-kit build a master kit. fill then
 * copies that master into a case's kit and resets the server settings in the prefix, which all
 * cases share. The destructor stops the wineserver before the temporary root goes.
 */
#include "WinePrefix.h"

#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kWine = QStringLiteral("/usr/lib/wine/wine64");
const QString kWineServer = QStringLiteral("/usr/lib/wine/wineserver");

// True only for a normal exit with code 0 within ms; a program that cannot start gives false too.
// Output, standard error included, is filled on failure as well, so callers can print it. On a
// timeout, p's destructor kills the program.
bool runQuietly(const QString& program, const QStringList& arguments, QByteArray* output = nullptr, int ms = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool ended = p.waitForFinished(ms);
    if (output)
        *output = p.readAll();
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Merges into the target: files there that the source lacks stay, and empty source folders are not
// made. It stops at the first failed copy, leaving the earlier ones.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // From /a to /b, /a/sub/x.dll becomes /b/sub/x.dll.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so an older copy must go first.
        QFile::remove(target);
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

// m_root is null when setUp returned early, and then no server was started. The server to stop is
// found through the WINEPREFIX that setUp left in the environment.
WinePrefix::~WinePrefix()
{
    if (m_root)
        runQuietly(kWineServer, {QStringLiteral("-k")}, nullptr, 30000);
}

// A missing client library is returned as text, before anything is created; any later failure ends
// the test program through qFatal.
QString WinePrefix::setUp()
{
    m_fbclient = qEnvironmentVariable("SQLKIT_WINDOWS_FBCLIENT");
    if (m_fbclient.isEmpty())
        return QStringLiteral("SQLKIT_WINDOWS_FBCLIENT names no fbclient.dll (scripts/windows-fbclient)");
    if (!QFileInfo(m_fbclient).isFile())
        return QStringLiteral("no file %1").arg(m_fbclient);
    const QString source = qEnvironmentVariable("SQLKIT_SOURCE_DIR");
    const QString windowsBin = qEnvironmentVariable("SQLKIT_WINDOWS_BIN");
    const QString wineTemplate = qEnvironmentVariable("SQLKIT_WINE_TEMPLATE");
    if (source.isEmpty() || windowsBin.isEmpty() || wineTemplate.isEmpty())
        qFatal("SQLKIT_SOURCE_DIR, SQLKIT_WINDOWS_BIN and SQLKIT_WINE_TEMPLATE must be set");

    m_root = std::make_unique<QTemporaryDir>();
    const QString root = m_root->path();
    QByteArray out;
    if (!runQuietly(source + QStringLiteral("/tests/windows/wine-template"), {wineTemplate}, &out))
        qFatal("no template wine prefix: %s", out.constData());
    if (!runQuietly(QStringLiteral("cp"), {QStringLiteral("-a"), wineTemplate, root + QStringLiteral("/prefix")}, &out))
        qFatal("cannot copy the template prefix: %s", out.constData());
    // Wine makes its trash below an existing ~/.local/share only.
    QDir().mkpath(root + QStringLiteral("/home/.local/share"));
    // Set in this process, so every child started afterwards inherits them; they must come before
    // the wineserver starts.
    qputenv("WINEPREFIX", (root + QStringLiteral("/prefix")).toUtf8());
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/home/.local/share")).toUtf8());
    qputenv("WINEDEBUG", "-all");
    // The empty value disables both DLLs, so wine does not ask to install Mono or Gecko.
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("LANG", "fr_FR.UTF-8");
    // One wineserver for every run of the program: each start is then a moment.
    if (!QProcess::startDetached(kWineServer, {QStringLiteral("-p")}))
        qFatal("cannot start wineserver");

    // The client library where the runner's lookup finds it, with the C++ runtime it imports.
    QDir().mkpath(firebirdFolder());
    // The whole folder around fbclient.dll is copied, not just that file.
    if (!copyTree(QFileInfo(m_fbclient).absolutePath(), firebirdFolder()))
        qFatal("cannot copy the client library");

    // The kit's programs, as make-kit --windows makes them (with this machine's scriptcrypt and
    // kitcheck), from a job of one script that each case replaces.
    const QString jobs = root + QStringLiteral("/jobs");
    m_kit = root + QStringLiteral("/kit");
    QDir().mkpath(jobs);
    QFile job(jobs + QStringLiteral("/import-articles.ini"));
    QFile script(jobs + QStringLiteral("/articles.sql"));
    QFile passphrase(root + QStringLiteral("/passphrase"));
    if (!job.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly) || !passphrase.open(QIODevice::WriteOnly))
        qFatal("cannot write the kit's source");
    job.write("[scripts]\r\n1=articles.sql\r\n");
    script.write("select 1 from rdb$database;\r\n");
    passphrase.write("Kit2026!\n");
    // Closing flushes the buffered text; make-kit, a separate process, would otherwise read empty
    // files.
    job.close();
    script.close();
    passphrase.close();
    if (!runQuietly(source + QStringLiteral("/scripts/make-kit"),
                    {QStringLiteral("--windows"), QStringLiteral("--bin"), windowsBin, QStringLiteral("--passphrase-file"),
                     passphrase.fileName(), jobs, m_kit},
                    &out))
        qFatal("make-kit --windows failed: %s", out.constData());
    // Only what every case shares stays in the master kit.
    for (const char* name : {"import-articles.ini", "articles.sql", "sqlrunner.ini"})
        QFile::remove(m_kit + QLatin1Char('/') + QLatin1String(name));
    return {};
}

// Needs a setUp that got as far as making m_root.
QString WinePrefix::driveC() const
{
    return m_root->path() + QStringLiteral("/prefix/drive_c");
}

// Follows the XDG_DATA_HOME that setUp sets; the two paths must change together.
QString WinePrefix::recycleBin() const
{
    return m_root->path() + QStringLiteral("/home/.local/share/Trash/files");
}

void WinePrefix::fill(TestKit& kit) const
{
    if (!copyTree(m_kit, kit.dir()))
        qFatal("cannot copy the Windows kit");
    kit.writeRunnerSettings();
    kit.launcher = {kWine};
    // Without a display: the programs work from the console (--no-window, --all).
    kit.platform.clear();
    // Both folders are reset because an earlier case may have changed them: one file is rewritten,
    // the other removed.
    writeServerSettings(programFiles(), serverSettings());
    writeServerSettings(programFilesX86(), {});
}

QByteArray WinePrefix::serverSettings()
{
    return "[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee=" + QByteArray::number(TestServer::get().port) + "\r\n";
}

void WinePrefix::writeServerSettings(const QString& programFiles, const QByteArray& ini)
{
    const QString path = productFolder(programFiles) + QStringLiteral("/belvo.conf");
    if (ini.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(productFolder(programFiles));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ini) != ini.size())
        qFatal("cannot write belvo.conf");
}

// The source goes beside the DLL, as x.dll.c for x.dll, and is removed whether or not the compiler
// succeeds.
bool WinePrefix::compileDll(const QString& compiler, const QByteArray& source, const QString& dll)
{
    const QString c = dll + QStringLiteral(".c");
    QFile f(c);
    if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size())
        return false;
    f.close();
    QByteArray out;
    const bool ok = runQuietly(compiler, {QStringLiteral("-shared"), QStringLiteral("-o"), dll, c}, &out);
    if (!ok)
        qWarning("%s: %s", qPrintable(compiler), out.constData());
    QFile::remove(c);
    return ok;
}
