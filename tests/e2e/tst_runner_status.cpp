#include "AppliedWorkKit.h"
#include "ExitStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppliedWorkKit;
using namespace RunLogText;

// sqlrunner --status and importer --status: what a run would do, asked without doing any of it.
// The status before and after a run, after a partial run and for a changed script matches what
// the run then does; it writes nothing (no log, no report, no table) and waits on no lock.
class TestRunnerStatus : public QObject {
    Q_OBJECT

    static constexpr int kWouldChange = 6;

    static int status(TestKit& kit, QStringList* lines = nullptr)
    {
        const int code = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("--status"), QStringLiteral("job.ini")}, {},
                                 kRunMs);
        if (lines)
            *lines = QString::fromUtf8(kit.lastOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return code;
    }

    static QJsonObject statusJson(TestKit& kit, int* code = nullptr)
    {
        const int exit = kit.run(QStringLiteral("sqlrunner"),
                                 {QStringLiteral("--status"), QStringLiteral("--json"), QStringLiteral("job.ini")}, {}, kRunMs);
        if (code)
            *code = exit;
        return jsonIn(kit.lastOutput());
    }

    // The JSON of the standard output, whatever the error output said around it.
    static QJsonObject jsonIn(const QByteArray& output)
    {
        const qsizetype from = output.indexOf('{');
        return QJsonDocument::fromJson(output.mid(from, output.lastIndexOf('}') - from + 1)).object();
    }

    static QString stateOf(const QJsonObject& json, const QString& name)
    {
        for (const QJsonValue& script : json.value(QStringLiteral("scripts")).toArray()) {
            if (script[QStringLiteral("name")].toString() == name)
                return script[QStringLiteral("state")].toString();
        }
        return QStringLiteral("(absent)");
    }

private slots:
    // A new script, then the run that applies it, then the status again: it changes with the
    // run and only with it. The status itself leaves no file and no table.
    void statusBeforeAndAfterARun()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}, {"b.sql", kInsert}});
        const QStringList before = kit.files();

        QStringList lines;
        QCOMPARE(status(kit, &lines), kWouldChange);
        QVERIFY2(lines.contains(QStringLiteral("a.sql : nouveau : une exécution l'appliquerait")), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("Une exécution appliquerait 2 script(s) : a.sql, b.sql.")));
        int code = 0;
        const QJsonObject json = statusJson(kit, &code);
        QCOMPARE(code, kWouldChange);
        QCOMPARE(json[QStringLiteral("mode")].toString(), QStringLiteral("status"));
        QCOMPARE(json[QStringLiteral("would_change")].toBool(), true);
        QCOMPARE(json[QStringLiteral("would_run")].toArray(), QJsonArray({"a.sql", "b.sql"}));
        QCOMPARE(json[QStringLiteral("scripts")].toArray().first()[QStringLiteral("outcome")].toString(),
                 QStringLiteral("applied"));
        // Nothing written: no log, no report, no table, no lock file; nothing run.
        QCOMPARE(kit.files(), before);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting 'SQLRUNNER'")),
                 QStringLiteral("0"));
        QCOMPARE(rows(db), QStringList());

        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        removeLogs(kit);
        const QStringList afterRun = kit.files();
        QCOMPARE(status(kit, &lines), 0);
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^a\\.sql : absent du kit, appliqué le 20\\d\\d-\\d\\d-\\d\\d "
                                                                "\\d\\d:\\d\\d:\\d\\d \\(machine .*, processus \\d+\\)$")))
                         .size() == 1,
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("À jour : une exécution ne changerait rien.")));
        // Delivered again: applied, as the run would say.
        kit.write(QStringLiteral("a.sql"), kInsert);
        QCOMPARE(stateOf(statusJson(kit), QStringLiteral("a.sql")), QStringLiteral("applied"));
        QStringList expected = afterRun + QStringList{"a.sql"};
        QStringList files = kit.files();
        expected.sort();
        files.sort();
        QCOMPARE(files, expected);
    }

    // A run stopped after the script's COMMIT: the status says it would resume after statement 3
    // and names the failure the history holds; edited, the script would be refused; each time the
    // run that follows does what the status said.
    void statusOfAPartialRunAndAChangedScript()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        removeLogs(kit);

        QStringList lines;
        QCOMPARE(status(kit, &lines), kWouldChange);
        QVERIFY2(lines.contains(QStringLiteral("a.sql : validé jusqu'à l'instruction 3 : une exécution le reprendrait après elle")),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^   dernier échec : .* \\(stopped by a signal\\), machine ")))
                         .size() == 1,
                 qPrintable(lines.join('\n')));
        const QJsonObject json = statusJson(kit);
        const QJsonObject script = json[QStringLiteral("scripts")].toArray().first().toObject();
        QCOMPARE(script[QStringLiteral("state")].toString(), QStringLiteral("resumable"));
        QCOMPARE(script[QStringLiteral("outcome")].toString(), QStringLiteral("resumed"));
        QCOMPARE(script[QStringLiteral("resumed_after")].toString(), QStringLiteral("3"));
        QCOMPARE(script[QStringLiteral("last_failure")][QStringLiteral("reason")].toString(),
                 QStringLiteral("stopped by a signal"));

        kit.write(QStringLiteral("a.sql"), partlyCommittingScript() + kInsert);
        QCOMPARE(status(kit, &lines), 1);
        QVERIFY2(lines.contains(QStringLiteral("a.sql : modifié depuis sa validation partielle (validé jusqu'à "
                                               "l'instruction 3) : une exécution le refuserait")),
                 qPrintable(lines.join('\n')));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Incomplete));
        QCOMPARE(rows(db), QStringList({"1", "2"}));

        kit.write(QStringLiteral("a.sql"), partlyCommittingScript());
        removeLogs(kit);
        QCOMPARE(status(kit), kWouldChange);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QVERIFY(kit.untimedLogLines().contains(QStringLiteral("Reprise de a.sql après l'instruction 3")));
        QCOMPARE(status(kit), 0);
    }

    // The status takes no lock: it answers while a run holds the database and waits on a row.
    void statusAnswersWhileARunWorks()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}});
        RowLockHolder held(db);
        QProcess runner;
        QVERIFY(startedOnTheHeldRow(kit, db, held, runner));
        TestKit other;
        prepareKit(other, db, "lockwait=1", {{"a.sql", partlyCommittingScript()}});
        QStringList lines;
        QCOMPARE(status(other, &lines), kWouldChange);
        QVERIFY2(lines.contains(QStringLiteral("a.sql : validé jusqu'à l'instruction 3 : une exécution le reprendrait après elle")),
                 qPrintable(lines.join('\n')));
        QVERIFY(other.logFiles().isEmpty());
        held.release();
        QCOMPARE(waitForEnd(runner, 60000), 0);
    }

    // A usage error and a connection failure keep their own statuses.
    void usageAndConnectionFailures()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("--status"), QStringLiteral("nothing.ini")}, {}, kRunMs),
                 int(ExitStatus::UsageError));
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("job.ini"),
                  TestKit::jobText(QStringLiteral("127.0.0.1/1:/nowhere.fdb"), "", "1=a.sql"));
        int code = 0;
        const QJsonObject json = statusJson(kit, &code);
        QCOMPARE(code, int(ExitStatus::Incomplete));
        QCOMPARE(json[QStringLiteral("connected")].toBool(), false);
        QCOMPARE(json[QStringLiteral("reason")].toString(), QStringLiteral("no connection to the database"));
        QVERIFY(kit.logFiles().isEmpty());
    }

    // importer --status asks for every category's job, variants included, and does nothing else:
    // the kit stays whole.
    void importerStatusCoversEveryJob()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.addProgram(QStringLiteral("importer"));
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("d.sql"), kInsert);
        kit.write(QStringLiteral("import-articles.ini"), TestKit::jobText(db, "", "1=a.sql"));
        kit.write(QStringLiteral("import-articles-2.ini"), TestKit::jobText(db, "", "1=d.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")}, {}, kRunMs), 0);
        removeLogs(kit);
        const QStringList before = kit.files();
        QCOMPARE(kit.run(QStringLiteral("importer"), {QStringLiteral("--status"), QStringLiteral("--json")}, {}, kRunMs),
                 kWouldChange);
        const QJsonObject json = jsonIn(kit.lastOutput());
        const QJsonArray jobs = json[QStringLiteral("jobs")].toArray();
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs[0][QStringLiteral("job")].toString(), QStringLiteral("import-articles.ini"));
        QCOMPARE(jobs[0][QStringLiteral("status")].toInt(), 0);
        QCOMPARE(jobs[1][QStringLiteral("job")].toString(), QStringLiteral("import-articles-2.ini"));
        QCOMPARE(jobs[1][QStringLiteral("status")].toInt(), kWouldChange);
        QCOMPARE(jobs[1][QStringLiteral("report")][QStringLiteral("would_run")].toArray(), QJsonArray({"d.sql"}));
        QCOMPARE(json[QStringLiteral("would_change")].toBool(), true);
        QCOMPARE(kit.files(), before);
        QCOMPARE(rows(db), QStringList({"1"}));
    }
};

QTEST_GUILESS_MAIN(TestRunnerStatus)
#include "tst_runner_status.moc"
