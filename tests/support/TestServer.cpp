/*
 * Finds the Firebird server the tests use and gives each test a database of its own there, worked
 * through the isql-fb command-line tool. TestServer::get() reads the server's description once and
 * ends the process when it is not valid, so TestDatabase builds its connection strings without
 * checking. The constructor creates the database and the destructor drops it; in between, column()
 * and scalar() parse what isql() prints. Each isql() call is a new session, so no transaction or
 * session state carries over to the next.
 */
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

QString envOrFile(const QMap<QString, QString>& file, const char* key)
{
    const QString v = qEnvironmentVariable(key);
    // The environment wins over the file, and a variable set to nothing counts as unset. A key
    // found in neither gives an empty string, which toInt() turns into 0.
    return v.isEmpty() ? file.value(QString::fromLatin1(key)) : v;
}

} // namespace

const TestServer& TestServer::get()
{
    // Built on the first call and kept, so later changes to the environment have no effect.
    static const TestServer server = [] {
        QMap<QString, QString> file;
        QString envPath = qEnvironmentVariable("FBSERVER_ENV");
        if (envPath.isEmpty()) {
            const QString serverRoot = qEnvironmentVariable("FBSERVER_ROOT", QStringLiteral("/tmp/sqlkit-fbserver"));
            envPath = serverRoot + QStringLiteral("/fbserver.env");
        }
        QFile f(envPath);
        // A file that cannot be opened is no error here, as the variables alone may describe the
        // server.
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                const qsizetype eq = line.indexOf('=');
                // Splits at the first "=", so FB_TEST_ROOT=/a=b gives "/a=b"; blank lines and
                // lines without a key are skipped.
                if (eq > 0)
                    file.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
            }
        }
        TestServer s;
        s.host = envOrFile(file, "FB_TEST_HOST");
        s.port = envOrFile(file, "FB_TEST_PORT").toInt();
        s.password = envOrFile(file, "FB_TEST_PASSWORD");
        s.root = envOrFile(file, "FB_TEST_ROOT");
        // An absent or non-numeric version reads as 0 and leaves the member's default in place.
        if (const int major = envOrFile(file, "FB_TEST_SERVER_VERSION").toInt(); major > 0)
            s.version = major;
        if (const QString isql = envOrFile(file, "FB_TEST_SERVER_ISQL"); !isql.isEmpty())
            s.serverIsql = isql;
        if (!s.valid()) {
            std::fprintf(stderr, "No private Firebird server is described: run scripts/fbserver start "
                                 "(or set FB_TEST_HOST, FB_TEST_PORT, FB_TEST_PASSWORD, FB_TEST_ROOT).\n");
            std::exit(2);
        }
        return s;
    }();
    return server;
}

QString TestServer::prefix() const
{
    return QStringLiteral("%1/%2:").arg(host).arg(port);
}

TestDatabase::TestDatabase(const QString& tag, bool withProductSchema)
{
    const TestServer& s = TestServer::get();
    // Twelve hex digits of a random UUID keep databases with the same tag apart, also between
    // parallel runs.
    m_path = QStringLiteral("%1/data/%2_%3.fdb")
                 .arg(s.root, tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
    QByteArray sql = "create database '" + connectionString().toUtf8() + "' user SYSDBA password '"
        + s.password.toUtf8() + "' page_size 8192 default character set ISO8859_1;\n";
    if (withProductSchema)
        sql += productSchema();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // No database is named, since the script's first statement creates it and connects to it. With
    // -b isql stops at the first error.
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")});
    p.write(sql);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QByteArray out = p.readAll();
    // Any output counts as a failure, so statements added to productSchema() must print nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !out.trimmed().isEmpty())
        qFatal("creating the test database failed: %s", out.constData());
}

TestDatabase::~TestDatabase()
{
    // Dropping needs every other attachment gone; a test that leaves one open only leaves a file.
    isql("drop database;\n");
    // Does nothing when the drop went through, since the server has then deleted the file itself.
    QFile::remove(m_path);
}

QString TestDatabase::connectionString() const
{
    return TestServer::get().prefix() + m_path;
}

QByteArray TestDatabase::isql(const QByteArray& sql, bool* ok) const
{
    const TestServer& s = TestServer::get();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Runs without -b, so isql goes on after a failing statement and the error text is in the
    // returned output.
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("ISO8859_1"), QStringLiteral("-user"),
             QStringLiteral("SYSDBA"), QStringLiteral("-password"), s.password, connectionString()});
    if (!p.waitForStarted(10000))
        qFatal("isql-fb cannot start");
    p.write(sql);
    // The end of input is what makes isql quit; with the channel open it would wait for more until
    // the time-out.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAll();
}

QStringList TestDatabase::column(const QString& select) const
{
    const QByteArray out = isql("set heading off;\n" + select.toUtf8() + ";\n");
    QStringList rows;
    for (const QByteArray& line : out.split('\n')) {
        const QByteArray t = line.trimmed();
        // isql pads its columns, so "          66" becomes "66". Empty values vanish with the
        // blank lines, a row of several columns stays one string, and error text would come back
        // as rows too.
        if (!t.isEmpty())
            rows << QString::fromLatin1(t);
    }
    return rows;
}

QString TestDatabase::scalar(const QString& select) const
{
    const QStringList rows = column(select);
    // A count of zero gives "0", while a select without rows gives a null string.
    return rows.isEmpty() ? QString() : rows.first();
}

// CONTEXT_ACTIVATION records its calls in an autonomous transaction, so the record stays when the
// caller rolls back or the exception is raised. REMAINING sets how many calls fail: with 2, the
// calls read 2 and 1 and raise CTX_FAILED, and the third reads 0 and sets the session's CENTRE.
// CTX_FAIL must keep a single row, as the select into a variable fails on more.
QByteArray TestDatabase::productSchema()
{
    return R"SQL(
create table CENTRE (CTR_ID integer not null primary key, CTR_GENERATOR bigint);
create generator IDGENERIQUE;
create table CTX_CALLS (N integer, CENTRE integer, ATT bigint);
create generator CTX_CALL_SEQ;
create table CTX_FAIL (REMAINING integer);
insert into CTX_FAIL values (0);
create exception CTX_FAILED 'context activation refused';
commit;
set term ^;
create procedure CONTEXT_ACTIVATION (MODE integer, IDCTR integer, INFO varchar(100))
as
declare variable remaining integer;
begin
  in autonomous transaction do
  begin
    insert into CTX_CALLS (N, CENTRE, ATT) values (next value for CTX_CALL_SEQ, :IDCTR, current_connection);
    select REMAINING from CTX_FAIL into :remaining;
    if (remaining > 0) then
      update CTX_FAIL set REMAINING = REMAINING - 1;
  end
  if (remaining > 0) then
    exception CTX_FAILED;
  rdb$set_context('USER_SESSION', 'CENTRE', :IDCTR);
end^
set term ;^
commit;
)SQL";
}
