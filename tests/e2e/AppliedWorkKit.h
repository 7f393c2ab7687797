#pragma once

#include "HeldRow.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <signal.h>

// What the tests of the record of applied work share: a database whose every insert draws a value
// of the generator G, which no rollback gives back, so that the rows of T and the generator tell
// what reached the server, and how often; and a runner stopped on a held row.
namespace AppliedWorkKit {

constexpr int kRunMs = 90000;
constexpr char kInsert[] = "insert into T values (gen_id(G, 1));\r\n";
constexpr char kWaitingUpdate[] = "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n";

inline void prepareDatabase(const TestDatabase& db)
{
    db.isql("create table T (ID integer); create generator G; insert into CENTRE values (1, 10); commit;");
}

// Two rows committed by the script's own COMMIT, then a statement that waits on row 1 of CENTRE
// while another session holds it, then one more row.
inline QByteArray partlyCommittingScript()
{
    return QByteArray(kInsert) + kInsert + "commit;\r\n" + kWaitingUpdate + kInsert;
}

inline QStringList rows(const TestDatabase& db)
{
    return db.column(QStringLiteral("select ID from T order by ID"));
}

// Runs the kit's job.ini while row 1 of CENTRE is held, stops the runner with SIGTERM once its
// statement waits there; the runner's exit code (-2: it never got there).
inline int runStoppedOnTheHeldRow(TestKit& kit, const TestDatabase& db)
{
    RowLockHolder held(db);
    if (!QTest::qWaitFor([&] { return held.holding(); }, 15000))
        return -2;
    QProcess runner;
    kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
    if (!runner.waitForStarted())
        return -2;
    if (!QTest::qWaitFor(
            [&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()); },
            60000))
        return -2;
    ::kill(pid_t(runner.processId()), SIGTERM);
    return waitForEnd(runner, 20000);
}

inline void removeLogs(TestKit& kit)
{
    for (const QString& name : kit.logFiles())
        QFile::remove(kit.path(name));
}

} // namespace AppliedWorkKit
