#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The private Firebird server that scripts/fbserver started, as the tests see it.
// Read from FB_TEST_* variables, else from the env file ($FBSERVER_ENV, else the default root).
struct TestServer {
    QString host;
    int port = 0;
    QString password;
    QString root;
    int version = 3;                  // the server's major version (FB_TEST_SERVER_VERSION)
    QString serverIsql = QStringLiteral("isql-fb");   // the server's own isql (FB_TEST_SERVER_ISQL)

    static const TestServer& get();      // fails the test program when no server is described
    bool valid() const { return port > 0; }
    // "127.0.0.1/3051:" prefix for connection strings (port always given).
    QString prefix() const;
};

// A fresh database on the private server, created for one test and dropped afterwards.
// The schema holds what the product's database provides: table CENTRE (CTR_ID, CTR_GENERATOR),
// generator IDGENERIQUE, procedure CONTEXT_ACTIVATION. Every call of the procedure is recorded
// in CTX_CALLS by an autonomous transaction, so it stays visible after a rollback; while
// CTX_FAIL.REMAINING is above 0 a call fails (and counts down).
class TestDatabase {
public:
    explicit TestDatabase(const QString& tag = QStringLiteral("t"), bool productSchema = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    QString path() const { return m_path; }                    // file path on the server
    QString connectionString() const;                          // host/port:path
    const TestServer& server() const { return TestServer::get(); }

    // Runs SQL through isql-fb on this database; returns isql's output (stdout+stderr).
    // Fails the test when isql cannot run. ok receives whether isql exited 0.
    QByteArray isql(const QByteArray& sql, bool* ok = nullptr) const;
    // First column of each row of a query, as text, trimmed; NULL reads "<null>".
    QStringList column(const QString& select) const;
    QString scalar(const QString& select) const;

    static QByteArray productSchema();

private:
    QString m_path;
};
