#include "DbTestKit.h"
#include "FbError.h"
#include "Query.h"
#include "TextStatement.h"
#include "Transaction.h"

#include <QVariant>

#include <climits>
#include <memory>

// The parameters of a statement as the server receives them: each value where the statement's
// input message puts it, NULL where nothing is given, whatever the types of the others.
class TestInputMessage : public QObject {
    Q_OBJECT

    static constexpr int kUnbound = INT_MIN;  // a Query parameter left unbound

    std::unique_ptr<TestDatabase> m_testDb;
    Database m_db;

private slots:
    void initTestCase()
    {
        m_testDb = std::make_unique<TestDatabase>(QStringLiteral("inputmessage"), false);
        openAsAdmin(m_db, m_testDb->connectionString());
    }

    void cleanupTestCase()
    {
        m_db.close();
        m_testDb.reset();
    }

    // Query: bound parameters as integers, the others NULL in their own type.
    void queryParameters_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QList<int>>("params");  // by position; kUnbound: not bound
        QTest::addColumn<QString>("result");     // "NULL" for NULL

        const QByteArray two = "select coalesce(cast(? as integer), 0) * 1000 + coalesce(cast(? as integer), 0) "
                               "from rdb$database";
        const QByteArray textThenInt = "select iif(cast(? as varchar(10)) is null, 100, 0) + cast(? as integer) "
                                       "from rdb$database";
        QTest::newRow("bound") << QByteArray("select cast(? as integer) from rdb$database") << QList<int>{-123456}
                               << QStringLiteral("-123456");
        QTest::newRow("unbound is NULL") << QByteArray("select cast(? as integer) from rdb$database") << QList<int>{}
                                         << QStringLiteral("NULL");
        QTest::newRow("both bound") << two << QList<int>{3, 7} << QStringLiteral("3007");
        QTest::newRow("first unbound") << two << QList<int>{kUnbound, 7} << QStringLiteral("7");
        QTest::newRow("second unbound") << two << QList<int>{3} << QStringLiteral("3000");
        QTest::newRow("unbound text before a bound integer") << textThenInt << QList<int>{kUnbound, 5}
                                                             << QStringLiteral("105");
        QTest::newRow("named markers") << QByteArray("select cast(:a as integer) - cast(:b as integer) from rdb$database")
                                       << QList<int>{10, 4} << QStringLiteral("6");
    }

    void queryParameters()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QList<int>, params);
        QFETCH(QString, result);
        Transaction t(m_db);
        t.start();
        {
            Query q(t);
            q.setSql(sql);
            for (int i = 0; i < params.size(); ++i) {
                if (params[i] != kUnbound)
                    q.setParamInt(i, params[i]);
            }
            q.execute();
            QCOMPARE(q.fieldIsNull(0) ? QStringLiteral("NULL") : QString::number(q.fieldAsInt(0)), result);
        }
        t.commit();
    }

    void queryParameterNotInTheStatement()
    {
        Transaction t(m_db);
        t.start();
        {
            Query q(t);
            q.setSql("select cast(? as integer) from rdb$database");
            q.setParamInt(1, 1);
            QVERIFY_THROWS_EXCEPTION(FbError, q.execute());
        }
        t.rollback();
    }

    // TextStatement: texts as VARCHAR of their length, integers as BIGINT, side by side.
    void textStatementParameters_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QVariantList>("params");  // QByteArray: text; qlonglong: integer
        QTest::addColumn<QByteArrayList>("fields");

        QTest::newRow("text and integer")
            << QByteArray("select cast(? as varchar(20)), cast(? as bigint) from rdb$database")
            << QVariantList{QByteArray("abc"), qlonglong(1) << 40} << QByteArrayList{"abc", "1099511627776"};
        QTest::newRow("integer between texts")
            << QByteArray("select cast(? as varchar(20)) || '|' || cast(? as bigint) || '|' || cast(? as varchar(20)) "
                          "from rdb$database")
            << QVariantList{QByteArray("left"), qlonglong(-9), QByteArray("right")} << QByteArrayList{"left|-9|right"};
        QTest::newRow("empty text is not NULL")
            << QByteArray("select iif(cast(? as varchar(5)) is null, 'null', 'empty') from rdb$database")
            << QVariantList{QByteArray()} << QByteArrayList{"empty"};
        QTest::newRow("text compared in a WHERE")
            << QByteArray("select count(*) from rdb$database where ? = 'same' and ? = 42") << QVariantList{QByteArray("same"), qlonglong(42)}
            << QByteArrayList{"1"};
    }

    void textStatementParameters()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QVariantList, params);
        QFETCH(QByteArrayList, fields);
        std::vector<TextStatement::Value> values;
        for (const QVariant& param : params) {
            if (param.typeId() == QMetaType::QByteArray)
                values.emplace_back(param.toByteArray());
            else
                values.emplace_back(int64_t(param.toLongLong()));
        }
        Transaction t(m_db);
        t.start();
        const std::optional<QList<QByteArray>> row = TextStatement::run(t, sql, values);
        t.commit();
        QVERIFY(row.has_value());
        QCOMPARE(*row, fields);
    }
};

QTEST_GUILESS_MAIN(TestInputMessage)
#include "tst_inputmessage.moc"
