#include "ProgressWindow.h"
#include "RunLog.h"
#include "TForm1.h"
#include "TextTable.h"
#include "Windows1252.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

struct ExecutorRecord {
    QStringList paths;
    int closes = 0;
    std::function<void(int index)> during;   // runs inside executeScript
};

class FakeExecutor : public ScriptExecutor {
public:
    explicit FakeExecutor(ExecutorRecord& record) : m_record(record) {}
    void executeScript(const QString& path) override
    {
        m_record.paths.append(path);
        if (m_record.during)
            m_record.during(int(m_record.paths.size()) - 1);
    }
    void closeDatabase() override { ++m_record.closes; }

private:
    ExecutorRecord& m_record;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

// The main window driven as the program drives it, with an executor that records its calls.
// Every modal box is answered at once and its text recorded.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_kit, m_programFiles;
    ExecutorRecord m_record;
    QStringList m_boxes;
    int m_loopEnds = 0;
    QTimer m_answerer;

    std::unique_ptr<TForm1> makeForm(const QStringList& arguments)
    {
        auto form = std::make_unique<TForm1>(RunnerStart{arguments, m_kit, [this](RunState&, RunLog&, RunnerUi&) {
                                                  return std::make_unique<FakeExecutor>(m_record);
                                              },
                                              [this] { ++m_loopEnds; }});
        form->show();
        return form;
    }

    QStringList logLines(TForm1& form)
    {
        QFile f(form.state().LogFileName);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = Windows1252::decode(f.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast();
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

    QString menuMarker() const { return m_programFiles + QStringLiteral("/belvo system/program/started"); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        TextTable::loadFrenchTexts();
        m_answerer.setInterval(20);
        connect(&m_answerer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                m_boxes.append(box->text());
                box->button(QMessageBox::Ok)->click();
            } else if (auto* message = modal->findChild<QLabel*>(QStringLiteral("Message"))) {
                m_boxes.append(message->text());
                modal->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            }
        });
        m_answerer.start();
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_kit = m_root->filePath(QStringLiteral("kit")) + QLatin1Char('/');
        m_programFiles = m_root->filePath(QStringLiteral("programs"));
        QDir().mkpath(m_kit);
        // A menu program that leaves a mark when started.
        const QString menu = m_programFiles + QStringLiteral("/belvo system/program/menur39");
        writeFile(menu, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        QFile::setPermissions(menu, QFile::permissions(menu) | QFileDevice::ExeOwner);
        qputenv("ProgramFiles", m_programFiles.toLocal8Bit());
        for (const char* name : {"a.sql", "b.sql", "c.sql"})
            writeFile(m_kit + QLatin1String(name), "select 1 from rdb$database;\n");
        writeFile(m_kit + QStringLiteral("job.ini"), "[scripts]\n1=a.sql;Articles\n2=b.sql\n3=c.sql;Fin\n");
        m_record = ExecutorRecord{};
        m_boxes.clear();
        m_loopEnds = 0;
    }

    void batchRunsEveryScriptThenCloses()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini"), QStringLiteral("ignored")});
        QCOMPARE(form->Edit1->text(), QStringLiteral("Initialisation"));
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);

        QCOMPARE(m_record.paths, (QStringList{m_kit + "a.sql", m_kit + "b.sql", m_kit + "c.sql"}));
        QCOMPARE(m_record.closes, 1);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Opération terminée.")});
        QCOMPARE(logLines(*form), (QStringList{"-Added : " + m_kit + "a.sql", "-Added : " + m_kit + "b.sql",
                                               "-Added : " + m_kit + "c.sql", "", "Articles",
                                               " - Chargement fichier : a.sql", " - Chargement fichier : b.sql", "Fin",
                                               " - Chargement fichier : c.sql"}));
        QCOMPARE(form->Edit1->text(), m_kit + QStringLiteral("c.sql"));
        QVERIFY(form->state().ScriptFiles.isEmpty());           // released by the closing sequence
        QCOMPARE(form->state().ScriptCaptions.size(), 3);
        QVERIFY(!form->bQuit->isEnabled());
        QVERIFY(!form->JvProgressDialog1->isVisible());
        QCOMPARE(form->JvProgressDialog1->position(), 3);
        QTRY_VERIFY(QFile::exists(menuMarker()));
        QVERIFY(m_loopEnds >= 1);
    }

    void silentRunStartsNoMenuProgram()
    {
        writeFile(m_kit + QStringLiteral("job.ini"), "[configuration]\nparam2=1\n[scripts]\n1=a.sql;Articles\n");
        bool progressShown = true;
        m_record.during = [&](int) { progressShown = JvProgressDialog1Visible(); };
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        m_form = form.get();
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QCOMPARE(m_record.paths.size(), 1);
        QVERIFY(!progressShown);
        QCOMPARE(QFileInfo(form->state().LogFileName).size(), 0);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(menuMarker()));
    }

    void cancelStopsAfterTheRunningScript()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        m_record.during = [&](int index) {
            if (index == 0)
                form->JvProgressDialog1->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QCOMPARE(m_record.paths.size(), 1);
        QVERIFY(form->state().CancelRequested);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Opération terminée.")});
        QTRY_VERIFY(QFile::exists(menuMarker()));
    }

    void closingTheWindowDuringTheBatchCancelsIt()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        bool closed = true;
        m_record.during = [&](int index) {
            if (index == 0)
                closed = form->close();
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QVERIFY(!closed);
        QCOMPARE(m_record.paths.size(), 1);
        QCOMPARE(m_record.closes, 1);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Opération terminée.")});
        QVERIFY(!form->isVisible());
    }

    void closingBeforeTheStartUpRunsNoJob()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        QVERIFY(form->close());
        QCOMPARE(form->phase(), TForm1::Phase::Ended);
        QTest::qWait(800);   // the start-up timer would have fired by now
        QVERIFY(m_record.paths.isEmpty());
        QVERIFY(form->state().ScriptCaptions.isEmpty());
        QVERIFY(!QFile::exists(form->state().LogFileName));
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Opération terminée.")});
    }

    void exceptionEndsTheBatchAfterTheClosingSequence()
    {
        m_record.during = [](int index) {
            if (index == 1)
                throw std::runtime_error("Fichier chiffré illisible");
        };
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QTRY_COMPARE(m_boxes, (QStringList{QStringLiteral("Opération terminée."), QStringLiteral("Fichier chiffré illisible")}));
        QCOMPARE(m_record.paths.size(), 2);
        QCOMPARE(m_record.closes, 1);
        QVERIFY(form->bExec->isEnabled());
    }

    void noArgumentEndsWithoutClosingSequence()
    {
        auto form = makeForm({});
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Aucune configuration définie.\n\r0\n\r")});
        QCOMPARE(m_record.closes, 0);
        QVERIFY(!QFile::exists(form->state().LogFileName));
        QVERIFY(form->isVisible());   // terminated, not closed
        QCOMPARE(m_loopEnds, 1);
    }

private:
    TForm1* m_form = nullptr;
    bool JvProgressDialog1Visible() const { return m_form && m_form->JvProgressDialog1->isVisible(); }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
