#include "StatementClassifier.h"

#include <QTest>

class TestStatementClassifier : public QObject {
    Q_OBJECT
private slots:
    void classify_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<StatementKind>("kind");

        using K = StatementKind;
        const struct { const char* text; K kind; } rows[] = {
            {"CREATE TABLE T (ID INTEGER)", K::Ddl},
            {"create or alter procedure P as begin end", K::Ddl},
            {"Alter Table T Add X Integer", K::Ddl},
            {"RECREATE VIEW V AS SELECT 1 FROM T", K::Ddl},
            {"DROP TABLE T", K::Ddl},
            {"DECLARE EXTERNAL FUNCTION F RETURNS INTEGER ENTRY_POINT 'f' MODULE_NAME 'm'", K::Ddl},
            {"GRANT SELECT ON T TO PUBLIC", K::Ddl},
            {"REVOKE SELECT ON T FROM PUBLIC", K::Ddl},
            {"COMMENT ON TABLE T IS 'x'", K::Ddl},
            {"SET GENERATOR G TO 10", K::Ddl},
            {"set statistics index IX_T", K::Ddl},
            {"/* lead */ -- line\n create\ttable T (X int)", K::Ddl},
            {"SET /* between */ GENERATOR G TO 1", K::Ddl},
            {"CREATE DATABASE '/tmp/x.fdb'", K::Refused},
            {"create schema '/tmp/x.fdb'", K::Refused},
            {"DROP DATABASE", K::Refused},
            {"CONNECT '/tmp/x.fdb' USER 'SYSDBA'", K::Refused},
            {"COMMIT", K::Commit},
            {"commit work", K::Commit},
            {"COMMIT RETAIN", K::Commit},
            {"ROLLBACK", K::Rollback},
            {"Rollback Work -- done", K::Rollback},
            {"ROLLBACK TO SAVEPOINT S1", K::Other},
            {"COMMIT EVERYTHING", K::Refused},
            {"SET AUTODDL ON", K::SetAutoDdl},
            {"set auto off", K::SetAutoDdl},
            {"SET AUTODDL", K::SetAutoDdl},
            {"SET AUTODDL MAYBE", K::Refused},
            {"SET AUTODDL ON OFF", K::Refused},
            {"SET TERM ^", K::SetTerm},
            {"SET TERMINATOR !!", K::SetTerm},
            {"SET TERM", K::Refused},
            {"SET SQL DIALECT 3", K::ClientSetting},
            {"SET NAMES ISO8859_1", K::ClientSetting},
            {"SET ECHO ON", K::ClientSetting},
            {"set list on", K::ClientSetting},
            {"SET COUNT ON", K::ClientSetting},
            {"SET STATS", K::ClientSetting},
            {"SET PLAN ON", K::ClientSetting},
            {"SET PLANONLY", K::ClientSetting},
            {"SET HEADING OFF", K::ClientSetting},
            {"SET BAIL ON", K::ClientSetting},
            {"SET WARNINGS OFF", K::ClientSetting},
            {"SET TIME ON", K::ClientSetting},
            {"SET BLOB ALL", K::ClientSetting},
            {"SET TIME ZONE 'Europe/Paris'", K::Other},
            {"SET TRANSACTION READ COMMITTED", K::Other},
            {"INSERT INTO T VALUES ('CREATE DATABASE')", K::Other},
            {"update T set X = 1", K::Other},
            {"EXECUTE PROCEDURE P", K::Other},
            {"EXECUTE BLOCK AS BEGIN END", K::Other},
            {"CREATEX TABLE T", K::Other},
            {"\"CREATE\" TABLE T", K::Other},
            {"(select 1 from rdb$database)", K::Other},
        };
        for (const auto& row : rows)
            QTest::newRow(row.text) << QByteArray(row.text) << row.kind;
    }

    void classify()
    {
        QFETCH(QByteArray, text);
        QFETCH(StatementKind, kind);
        QCOMPARE(StatementClassifier::classify(text).kind, kind);
    }

    void switchesAndArguments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<AutoDdlSwitch>("autoDdl");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<QByteArray>("newTerminator");

        QTest::newRow("autoddl on") << QByteArray("SET AUTODDL ON") << AutoDdlSwitch::On << false << QByteArray();
        QTest::newRow("autoddl off") << QByteArray("set autoddl Off") << AutoDdlSwitch::Off << false << QByteArray();
        QTest::newRow("autoddl toggles") << QByteArray("SET AUTODDL") << AutoDdlSwitch::Toggle << false << QByteArray();
        QTest::newRow("commit retain") << QByteArray("COMMIT WORK RETAIN SNAPSHOT") << AutoDdlSwitch::Toggle << true << QByteArray();
        QTest::newRow("rollback") << QByteArray("ROLLBACK WORK") << AutoDdlSwitch::Toggle << false << QByteArray();
        QTest::newRow("term") << QByteArray("SET TERM  ^^ ") << AutoDdlSwitch::Toggle << false << QByteArray("^^");
        QTest::newRow("term high byte") << QByteArray("SET TERM \xa7") << AutoDdlSwitch::Toggle << false << QByteArray("\xa7");
    }

    void switchesAndArguments()
    {
        QFETCH(QByteArray, text);
        QFETCH(AutoDdlSwitch, autoDdl);
        QFETCH(bool, retain);
        QFETCH(QByteArray, newTerminator);
        const StatementClass c = StatementClassifier::classify(text);
        QCOMPARE(c.autoDdl, autoDdl);
        QCOMPARE(c.retain, retain);
        QCOMPARE(c.newTerminator.toByteArray(), newTerminator);
    }
};

QTEST_APPLESS_MAIN(TestStatementClassifier)
#include "tst_statementclassifier.moc"
