/*
 * Runs a table of statement texts through two static predicates, SessionStatement::setsState() and
 * replaysSoundly(), and compares both answers with the row's flags. Both look at the text alone,
 * so no database is opened. In the table replaysSoundly is true only where setsState is too; the
 * reverse does not hold, and the two inserts that merely mention a name in a string show the
 * difference.
 */
#include "SessionStatement.h"

#include <QTest>

class TestSessionStatement : public QObject {
    Q_OBJECT
private slots:
    void setsState_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<bool>("setsState");
        QTest::addColumn<bool>("replaysSoundly");
        QTest::newRow("activation") << QByteArray("EXECUTE PROCEDURE CONTEXT_ACTIVATION(12)") << true << true;
        QTest::newRow("activation, small letters") << QByteArray("execute procedure context_activation (12)") << true << true;
        QTest::newRow("set context, mixed case")
            << QByteArray("select Rdb$Set_Context('USER_SESSION', 'CENTRE', 12) from rdb$database") << true << true;
        QTest::newRow("name at the very end") << QByteArray("execute procedure CONTEXT_ACTIVATION") << true << true;
        // The name is found even inside a string literal, so setsState answers true, but the
        // statement also writes a row, so replaysSoundly must be false.
        QTest::newRow("inside an insert") << QByteArray("insert into LOG values ('context_activation')") << true << false;
        QTest::newRow("one letter short") << QByteArray("insert into LOG values ('CONTEXT_ACTIVATIO')") << false << false;
        QTest::newRow("accented letters around") << QByteArray("insert into T values ('\xe9t\xe9 RDB$SET_CONTEXT')") << true << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        // The session settings of Firebird 4: they set nothing else.
        QTest::newRow("set time zone") << QByteArray("SET TIME ZONE 'America/New_York'") << true << true;
        // Comments and line breaks between the words must not hide the setting.
        QTest::newRow("set time zone local, after a comment")
            << QByteArray("/* zone */ set\r\n  time zone local") << true << true;
        QTest::newRow("set bind") << QByteArray("set bind of decfloat to legacy") << true << true;
        QTest::newRow("set decfloat round") << QByteArray("SET DECFLOAT ROUND CEILING") << true << true;
        QTest::newRow("set decfloat traps") << QByteArray("set decfloat traps to division_by_zero") << true << true;
        QTest::newRow("set statement timeout") << QByteArray("set statement timeout 10 second") << true << true;
        // Two words are not enough: without ZONE this is no session setting.
        QTest::newRow("set time, not a zone") << QByteArray("set time") << false << false;
        QTest::newRow("set statistics") << QByteArray("set statistics index I1") << false << false;
        // Unlike the two names above, a SET phrase counts only where the statement begins with it,
        // not inside a literal.
        QTest::newRow("select of a zone") << QByteArray("select 'SET TIME ZONE' from rdb$database") << false << false;
    }
    void setsState()
    {
        QFETCH(QByteArray, statement);
        QFETCH(bool, setsState);
        QFETCH(bool, replaysSoundly);
        QCOMPARE(SessionStatement::setsState(statement), setsState);
        QCOMPARE(SessionStatement::replaysSoundly(statement), replaysSoundly);
    }
};

QTEST_GUILESS_MAIN(TestSessionStatement)
#include "tst_sessionstatement.moc"
