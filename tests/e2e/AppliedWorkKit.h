#pragma once

#include "HeldRow.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <utility>

#include <signal.h>

// What the tests of the record of applied work share: a database whose every insert draws a value
// of the generator G, which no rollback gives back, so that the rows of T and the generator tell
// what reached the server, and how often; a kit and its job written in one call; and a runner
// started, or stopped, on a held row.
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

// Scripts of a kit, by file name, in the order of its job.
using Scripts = QList<std::pair<QString, QByteArray>>;

// Puts the runner and the scripts in the kit, and a job.ini with the settings that lists the
// scripts in their order.
inline void prepareKit(TestKit& kit, const TestDatabase& db, const QByteArray& settings, const Scripts& scripts)
{
    kit.prepareRunner();
    QByteArrayList list;
    for (const auto& [name, text] : scripts) {
        kit.write(name, text);
        list << QByteArray::number(list.size() + 1) + '=' + name.toUtf8();
    }
    kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, settings, list.join("\r\n")));
}

// Starts the runner on the kit's job.ini once `held` holds row 1 of CENTRE; true once the
// runner's statement waits on that row, false (the step that failed warned) otherwise.
inline bool startedOnTheHeldRow(TestKit& kit, const TestDatabase& db, RowLockHolder& held, QProcess& runner)
{
    if (!QTest::qWaitFor([&] { return held.holding(); }, 15000)) {
        qWarning("the row was never held");
        return false;
    }
    kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
    if (!runner.waitForStarted()) {
        qWarning("the runner did not start");
        return false;
    }
    if (!QTest::qWaitFor(
            [&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()); },
            60000)) {
        qWarning("the runner's statement never waited on the held row");
        return false;
    }
    return true;
}

// Runs the kit's job.ini while row 1 of CENTRE is held, stops the runner with SIGTERM once its
// statement waits there; the runner's exit code (-2: it never got there).
inline int runStoppedOnTheHeldRow(TestKit& kit, const TestDatabase& db)
{
    RowLockHolder held(db);
    QProcess runner;
    if (!startedOnTheHeldRow(kit, db, held, runner))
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
