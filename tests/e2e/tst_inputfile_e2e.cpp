#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QTest>

// The runner reads a file that an INPUT command names as it reads a job's script.
class TestInputFileEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // An editor's byte-order mark before the SET TERM of an INPUT file: the SET TERM still holds,
    // the procedure after it is created whole and runs.
    void byteOrderMarkOfAnInputFileIsSkipped()
    {
        TestDatabase db(QStringLiteral("bom"));
        db.isql("create table BOM_ROWS (N integer); commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("import-articles.ini"),
                  TestKit::jobText(db.path(), "param1=1\r\nparam2=0", "1=main.sql;Articles\r\n"));
        kit.write(QStringLiteral("main.sql"), "INPUT proc.sql;\r\nexecute procedure ADD_ROWS;\r\n");
        kit.write(QStringLiteral("proc.sql"), "\xEF\xBB\xBFSET TERM ^ ;\r\n"
                                              "create procedure ADD_ROWS as begin\r\n"
                                              "  insert into BOM_ROWS values (1);\r\n"
                                              "  insert into BOM_ROWS values (2);\r\n"
                                              "end^\r\n"
                                              "SET TERM ; ^\r\n");

        const int code = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")});
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(code, 0);
        QCOMPARE(db.column(QStringLiteral("select N from BOM_ROWS order by N")), QStringList({"1", "2"}));
    }

    // A statement that fails in a file an INPUT command runs is reported with that file and its
    // line there; one that fails in the job's script, with the script.
    void failureInAnInputFileNamesThatFile()
    {
        TestDatabase db(QStringLiteral("inputfail"));
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("import-articles.ini"), TestKit::jobText(db.path(), "", "1=main.sql;Articles\r\n"));
        kit.write(QStringLiteral("main.sql"), "insert into CENTRE values (1, 0);\r\nINPUT part.sql;\r\ninsert into NO_SUCH_TABLE values (1);\r\n");
        kit.write(QStringLiteral("part.sql"), "insert into CENTRE values (2, 0);\r\n\r\ninsert into NO_SUCH_TABLE values (2);\r\n");

        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")}), 1);
        const QJsonObject script = RunReportFile::script(RunReportFile::only(kit.dir()), QStringLiteral("main.sql"));
        QCOMPARE(RunReportFile::failures(script), QStringList({QStringLiteral("part.sql:3:-204"), QStringLiteral("main.sql:3:-204")}));
    }
};

QTEST_GUILESS_MAIN(TestInputFileEndToEnd)
#include "tst_inputfile_e2e.moc"
