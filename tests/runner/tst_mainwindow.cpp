/*
 * Checks complete runs of TForm1 on a temporary kit folder, from the start-up timer to the closing
 * sequence. init builds the folder, a job file and a menu script, and makeForm shows a window
 * whose applier writes into m_record. The QTRY macros then turn the event loop until the phase is
 * Ended; meanwhile each script calls the hook m_record.during, where a test presses buttons or
 * samples the window. Messages end up in m_boxes when a real dialog was shown, or in m_dialogs
 * when makeForm was told to record them.
 */
#include "ProgressWindow.h"
#include "RecordingUi.h"
#include "RunLog.h"
#include "TForm1.h"
#include "TextTable.h"
#include "Windows1252.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QScrollBar>
#include <QTimer>

#include <stdexcept>

namespace {

// Shared between a test and the applier it gives to the window. The test fills in the hook before
// the scripts run and reads the lists afterwards.
struct ApplierRecord {
    QStringList paths;
    // Parallel to paths: entry i is the start of script i. The zero point is clock.start() in
    // makeForm, just before the window is constructed.
    QList<qint64> startedAt;   // ms since the window was created
    int closes = 0;
    // Receives the zero-based index of the running script. It may throw, which the window sees as
    // a script that failed with an exception.
    std::function<void(int index)> during;   // runs inside applyScript
    QElapsedTimer clock;
};

// Holds only a reference, so the record must outlive the applier. That lets a test read the calls
// whatever the window has done with the applier by then.
class FakeApplier : public ScriptApplier {
public:
    explicit FakeApplier(ApplierRecord& record) : m_record(record) {}
    void applyScript(const QString& path) override
    {
        // Recorded before the hook runs, so a script whose hook throws still counts as started.
        // The hook's index is taken from the new size: the first script gives 1 - 1 = 0.
        m_record.paths.append(path);
        m_record.startedAt.append(m_record.clock.elapsed());
        if (m_record.during)
            m_record.during(int(m_record.paths.size()) - 1);
    }
    void closeDatabase() override { ++m_record.closes; }

private:
    ApplierRecord& m_record;
};

// Creates the parent folders first, so a test can name a file deep in a tree that does not exist
// yet. An existing file is replaced, which is how tests override the job.ini written by init.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

// The main window driven as the program drives it, with an applier that records its calls.
// Every modal box is answered at once and its text recorded.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_kit, m_programFiles;
    // Kept in the fixture because the window makes its applier through a factory, and the tests
    // still need the record when the run is over.
    ApplierRecord m_record;
    QStringList m_boxes;
    RecordingUi m_dialogs;
    // Counts the calls of the last callback in RunnerStart, by which the window asks for the
    // program's loop to end. Nothing really quits here, so the test goes on and can inspect the
    // window.
    int m_loopEnds = 0;
    QString m_savedCwd, m_elsewhere;
    QTimer m_answerer;

    // With recordDialogs, the window's timed messages go to m_dialogs, which answers at once.
    std::unique_ptr<TForm1> makeForm(const QStringList& arguments, bool recordDialogs = false)
    {
        // The factory hands every applier the same m_record. Both lambdas capture the fixture,
        // which lives longer than the windows made in the tests.
        RunnerStart start{arguments, m_kit,
                          [this](RunState&, RunLog&, RunnerUi&) { return std::make_unique<FakeApplier>(m_record); },
                          [this] { ++m_loopEnds; }};
        if (recordDialogs)
            start.timedMessage = [this](const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) {
                return m_dialogs.showTimedMessage(text, kind, buttons, seconds);
            };
        // Started before the constructor, so that the times in startedAt include the whole
        // start-up delay, wherever the window arms its timer.
        m_record.clock.start();
        auto form = std::make_unique<TForm1>(std::move(start));
        form->show();
        return form;
    }

    // The menu program is started detached: give it time to leave its mark before saying it was not.
    bool menuProgramStayedAway() const
    {
        // An expected start is polled for and the wait ends as soon as the mark appears. An
        // absence can only be shown by letting the whole delay pass.
        QTest::qWait(500);
        return !QFile::exists(menuMarker());
    }

    // Drops empty lines, so the blank separators of the view do not appear in the expected lists.
    static QStringList memoLines(TForm1& form)
    {
        return form.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Reads the log back as Windows-1252 and strips the leading time, which changes from run to
    // run: "12:00:00 - Chargement" becomes " - Chargement". Without a log file the list is empty,
    // which suits the start-up failures that write none.
    QStringList logLines(TForm1& form)
    {
        QFile f(form.state().LogFileName);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = Windows1252::decode(f.readAll()).split(QStringLiteral("\r\n"));
        // Each line ends in CR LF, so the split leaves an empty piece after the last one. An empty
        // file splits into that single piece and gives an empty list.
        lines.removeLast();
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

    // The menu script creates this file in its own folder, which is the only trace a detached
    // process leaves for the test.
    QString menuMarker() const { return m_programFiles + QStringLiteral("/belvo system/program/started"); }

private slots:
    // Runs once, before the first test. The timer set up here stays active for all of them and
    // also fires inside the nested loop of a modal dialog, where the test's own code is blocked.
    void initTestCase()
    {
        m_savedCwd = QDir::currentPath();
        // Tests close their last window again and again. Qt would otherwise ask the application to
        // quit at that point, while later tests still need its event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        TextTable::loadFrenchTexts();
        m_answerer.setInterval(20);
        connect(&m_answerer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Two kinds of dialog are known: a QMessageBox, and a window with a label named
            // "Message" and a button named "OK". Any other modal widget is left open.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The text is taken before the click, since the click ends the dialog and its
                // owner may then destroy it.
                m_boxes.append(box->text());
                box->button(QMessageBox::Ok)->click();
            } else if (auto* message = modal->findChild<QLabel*>(QStringLiteral("Message"))) {
                m_boxes.append(message->text());
                modal->findChild<QPushButton*>(QStringLiteral("OK"))->click();
            }
        });
        m_answerer.start();
    }

    // Qt Test calls this before each test function and each data row, so a marker or job file left
    // by one row cannot decide the result of the next.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_kit = m_root->filePath(QStringLiteral("kit")) + QLatin1Char('/');
        m_programFiles = m_root->filePath(QStringLiteral("programs"));
        QDir().mkpath(m_kit);
        // A menu program that leaves a mark when started.
        const QString menu = m_programFiles + QStringLiteral("/belvo system/program/menur39");
        writeFile(menu, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        // Without the execute bit the script could not be started and the marker would never
        // appear. The permissions it already has are kept.
        QFile::setPermissions(menu, QFile::permissions(menu) | QFileDevice::ExeOwner);
        // Must be set before a window is made, so that the menu program is looked for under the
        // temporary folder and not in a real installation.
        qputenv("ProgramFiles", m_programFiles.toLocal8Bit());
        for (const char* name : {"a.sql", "b.sql", "c.sql"})
            writeFile(m_kit + QLatin1String(name), "select 1 from rdb$database;\n");
        // The second script has no caption on purpose: the log then has no heading for it, and the
        // progress window falls back to its general waiting text.
        writeFile(m_kit + QStringLiteral("job.ini"), "[scripts]\n1=a.sql;Articles\n2=b.sql\n3=c.sql;Fin\n");
        // Also drops the previous hook, whose lambda may refer to local variables of a test that
        // has already returned.
        m_record = ApplierRecord{};
        m_boxes.clear();
        m_dialogs = RecordingUi{};
        m_loopEnds = 0;
        // The current directory is not the program's folder, as when the launcher is elsewhere.
        m_elsewhere = m_root->filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(m_elsewhere);
        QDir::setCurrent(m_elsewhere);
    }

    // Goes back to the starting directory, as the current one lies inside the temporary folder
    // that m_root deletes.
    void cleanupTestCase() { QDir::setCurrent(m_savedCwd); }

    // A line longer than the log view wraps: the end of a result line and of a connection
    // string stay in view, nothing is cut at the right edge.
    void longLinesWrapInTheLogView()
    {
        auto form = makeForm({});
        const QString line = QStringLiteral("12:00:00 - Opérations appliquées, 3 instructions en échec annulées (première : "
                                            "ligne 125 de articles-donnees.sql)");
        form->appendLogView(line);
        // The text layout depends on the real width of the view, so lines are counted only once
        // the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QTextBlock block = form->Memo1->document()->lastBlock();
        QCOMPARE(block.text(), line);
        QVERIFY2(block.layout()->lineCount() > 1, "the line was not wrapped");
        // A maximum of 0 means there is nothing to scroll sideways, so no part of the line lies
        // beyond the right edge.
        QCOMPARE(form->Memo1->horizontalScrollBar()->maximum(), 0);
        form->close();
    }

    void batchRunsEveryScriptThenCloses()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini"), QStringLiteral("ignored")});
        // Holds at once, because the batch starts from a timer and no event has been handled since
        // the window was made.
        QCOMPARE(form->Edit1->text(), QStringLiteral("Initialisation"));
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);

        QCOMPARE(m_record.paths, (QStringList{m_kit + "a.sql", m_kit + "b.sql", m_kit + "c.sql"}));
        QCOMPARE(m_record.closes, 1);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Opération terminée.")});
        // A caption is logged once, above the script that carries it. So b.sql follows a.sql under
        // "Articles" without a heading of its own.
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
        // Polled, because the menu program runs as a separate process and may write its mark after
        // the phase has become Ended.
        QTRY_VERIFY(QFile::exists(menuMarker()));
        QVERIFY(m_loopEnds >= 1);
    }

    void silentRunStartsNoMenuProgram()
    {
        writeFile(m_kit + QStringLiteral("job.ini"), "[configuration]\nparam2=1\n[scripts]\n1=a.sql;Articles\n");
        // Starts as true, so the check below also fails if the hook never ran.
        bool progressShown = true;
        m_record.during = [&](int) { progressShown = JvProgressDialog1Visible(); };
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        // The hook was set before the window existed, so it reaches the window through m_form.
        // This must be set before the event loop turns and the first script starts.
        m_form = form.get();
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QCOMPARE(m_record.paths.size(), 1);
        QVERIFY(!progressShown);
        // QFileInfo gives size 0 for an absent file as well as for an empty one, so this says that
        // a silent run logged nothing, not that the file exists.
        QCOMPARE(QFileInfo(form->state().LogFileName).size(), 0);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(menuMarker()));
    }

    // The window rises by 80 pixels when the applier tells of a new connection.
    void newConnectionRaisesTheWindow()
    {
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        int top = 0;
        m_record.during = [&](int index) {
            if (index == 0) {
                // Read at the moment of the call, since the window system may have moved the
                // window after show(). A top of 200 must become 120.
                top = form->y();
                // Called through the interface, as an applier would do it, and not through the
                // window's own type.
                static_cast<ConnectionSplash&>(*form).connectionOpened();
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        QTRY_COMPARE(form->y(), top - 80);
    }

    void cancelStopsAfterTheRunningScript()
    {
        // The hook can be set after the window is made: scripts start only when the QTRY macro
        // below turns the event loop.
        auto form = makeForm({m_kit + QStringLiteral("job.ini")});
        m_record.during = [&](int index) {
            if (index == 0)
                form->JvProgressDialog1->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        // The click comes while script 0 is running. That script finishes, b.sql and c.sql are not
        // started, and the closing message and the menu program follow as usual.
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
            // close() returns false when the window refuses the close event. The refusal counts as
            // a cancel, and the window disappears only with the closing sequence.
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
        // Here the close is accepted and the whole closing sequence runs inside the call, its
        // message box included, so the phase is Ended as soon as close() returns.
        QVERIFY(form->close());
        QCOMPARE(form->phase(), TForm1::Phase::Ended);
        QTest::qWait(800);   // the start-up timer would have fired by now
        QVERIFY(m_record.paths.isEmpty());
        QVERIFY(form->state().ScriptCaptions.isEmpty());
        // No job was read, so there are no captions and no log file, yet the closing message is
        // still shown.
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
        // The order matters: the batch is closed first and the exception's text comes after it.
        // The list is polled because the second box may still be open when the phase becomes
        // Ended.
        QTRY_COMPARE(m_boxes, (QStringList{QStringLiteral("Opération terminée."), QStringLiteral("Fichier chiffré illisible")}));
        // The script that threw is the second one and is counted, since the applier records a path
        // before it runs the hook. The third is never started.
        QCOMPARE(m_record.paths.size(), 2);
        QCOMPARE(m_record.closes, 1);
        QVERIFY(form->bExec->isEnabled());
    }

    void noArgumentEndsWithoutClosingSequence()
    {
        auto form = makeForm({});
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);
        // Unlike the table-driven test below, this goes through the real dialog, so the text is
        // found in m_boxes.
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Aucune configuration définie.\n\r0\n\r")});
        QCOMPARE(m_record.closes, 0);
        QVERIFY(!QFile::exists(form->state().LogFileName));
        QVERIFY(form->isVisible());   // terminated, not closed
        QCOMPARE(m_loopEnds, 1);
    }

    // Start-ups that end the program with one message and without the closing sequence: no
    // "Opération terminée.", no database close, no menu program; the window is left as it was.
    void startUpFailureEndsWithoutTheClosingSequence_data()
    {
        QTest::addColumn<QStringList>("arguments");   // <kit>/ stands for the program's folder
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logFile");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("no argument") << QStringList{} << "Aucune configuration définie.\n\r0\n\r" << false
                                     << QStringList();
        // The number in the message is the count of arguments, and the first argument follows it:
        // two arguments give "2" and "absent.ini". With none it is "0" and an empty name.
        QTest::newRow("no such file, second argument ignored")
            << QStringList{"absent.ini", "job.ini"} << "Aucune configuration définie.\n\r2\n\rabsent.ini" << false
            << QStringList();
        QTest::newRow("a folder") << QStringList{"<kit>/sub.ini"} << "Aucune configuration définie.\n\r1\n\r<kit>/sub.ini"
                                  << false << QStringList();
        // The start-up looks in the current directory only, though the job reader would find it.
        QTest::newRow("bare name beside the program only")
            << QStringList{"job.ini"} << "Aucune configuration définie.\n\r1\n\rjob.ini" << false << QStringList();
        // Here the job file is read, so a log exists. Both entries are refused, one for a missing
        // file and one for an empty name, and each is logged as key and value exactly as written
        // in the job.
        QTest::newRow("job without scripts") << QStringList{"<kit>/empty.ini"} << "Aucun fichier sql trouvé" << true
                                             << QStringList{"-Not found : 1=absent.sql;Absent", "-Not found : 2=;vide"};
    }

    void startUpFailureEndsWithoutTheClosingSequence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(bool, logFile);
        QFETCH(QStringList, log);
        // A folder that bears the name of a job file, for the row that expects it to be refused.
        // It is made for every row and does no harm to the others.
        QDir().mkpath(m_kit + QStringLiteral("sub.ini"));
        writeFile(m_kit + QStringLiteral("empty.ini"), "[scripts]\n1=absent.sql;Absent\n2=;vide\n");
        arguments.replaceInStrings(QStringLiteral("<kit>/"), m_kit);
        message.replace(QStringLiteral("<kit>/"), m_kit);

        auto form = makeForm(arguments, true);
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);

        // The whole list is compared, so a second message of any kind would fail the row. The last
        // number before the colon is the message's time in seconds.
        QCOMPARE(m_dialogs.events, QStringList{QStringLiteral("question 2 4 6: ") + message});
        QCOMPARE(m_loopEnds, 1);
        QVERIFY(form->isVisible());   // terminated, not closed
        QVERIFY(form->bQuit->isEnabled());
        QVERIFY(m_record.paths.isEmpty());
        QCOMPARE(m_record.closes, 0);
        QCOMPARE(QFile::exists(form->state().LogFileName), logFile);
        QCOMPARE(logLines(*form), log);
        QVERIFY(menuProgramStayedAway());
    }

    // How the run ends: the closing message's seconds, the database closed once, and the menu
    // program only after a run that is not silent. Cancel during the last script changes nothing.
    void closingSequence_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        // Script indexes start at 0, so -1 never matches and the button is not pressed.
        QTest::addColumn<int>("cancelDuring");   // script index whose run presses Cancel, -1 none
        QTest::addColumn<int>("scriptsRun");
        QTest::addColumn<int>("progress");       // the progress window's last position
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("menuStarted");
        QTest::addColumn<QStringList>("windowLines");

        const QStringList loading{" - Chargement fichier : a.sql", " - Chargement fichier : b.sql",
                                  " - Chargement fichier : c.sql"};
        QTest::newRow("whole run") << QByteArray() << -1 << 3 << 3 << 6 << true << loading;
        QTest::newRow("cancel during the last script") << QByteArray() << 2 << 3 << 3 << 6 << true << loading;
        QTest::newRow("cancel during the first script") << QByteArray() << 0 << 1 << 1 << 6 << true << loading.mid(0, 1);
        // All three scripts run, but the progress window stays at 0 because a silent run does not
        // use it. The log view still receives its lines.
        QTest::newRow("silent") << QByteArray("param2=1\n") << -1 << 3 << 0 << 1 << false << loading;
        // The job is refused before the first script, yet the closing sequence is complete: the
        // database is closed once and the message is shown, for 1 second instead of 6.
        QTest::newRow("server-only refusal") << QByteArray("param3=1\nip=192.168.0.5\n") << -1 << 0 << 0 << 1 << false
                                             << QStringList{"# Ce poste n'est pas un serveur, aucune action."};
    }

    void closingSequence()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(int, cancelDuring);
        QFETCH(int, scriptsRun);
        QFETCH(int, progress);
        QFETCH(int, seconds);
        QFETCH(bool, menuStarted);
        QFETCH(QStringList, windowLines);
        // The row's lines go inside the [configuration] section. An empty value leaves that
        // section empty, which gives an ordinary run.
        writeFile(m_kit + QStringLiteral("job.ini"),
                  "[configuration]\n" + configuration + "[scripts]\n1=a.sql;Articles\n2=b.sql\n3=c.sql;Fin\n");
        auto form = makeForm({m_kit + QStringLiteral("job.ini")}, true);
        m_record.during = [&](int index) {
            if (index == cancelDuring)
                form->JvProgressDialog1->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);

        QCOMPARE(m_record.paths.size(), scriptsRun);
        QCOMPARE(form->JvProgressDialog1->position(), progress);
        QVERIFY(!form->JvProgressDialog1->isVisible());
        QCOMPARE(m_record.closes, 1);
        QCOMPARE(m_dialogs.events, QStringList{QStringLiteral("question 2 4 %1: Opération terminée.").arg(seconds)});
        QVERIFY(!form->isVisible());
        QVERIFY(form->state().ScriptFiles.isEmpty());
        QVERIFY(m_loopEnds >= 1);
        // The window's log view holds the lines meant for it, and only those.
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d(?= - )"));
        QStringList memo = memoLines(*form);
        for (QString& line : memo)
            line.remove(stamp);
        QCOMPARE(memo, windowLines);
        if (menuStarted)
            QTRY_VERIFY(QFile::exists(menuMarker()));
        else
            QVERIFY(menuProgramStayedAway());
    }

    // The steps of the batch as the operator sees them: the pauses, the progress window's
    // texts, the script field, and the debug line before the empty line in the log.
    void batchStepsInOrder()
    {
        writeFile(m_kit + QStringLiteral("job.ini"), "[configuration]\nparam1=1\n[scripts]\n1=a.sql;Articles\n2=b.sql\n3=c.sql;Fin\n");
        QStringList progressTexts, fields;
        auto form = makeForm({m_kit + QStringLiteral("job.ini")}, true);
        m_record.during = [&](int) {
            progressTexts << form->JvProgressDialog1->text();
            fields << form->Edit1->text();
            // A QVERIFY that fails here leaves only the lambda. The failure is recorded, but the
            // batch goes on to its end.
            QVERIFY(form->JvProgressDialog1->isVisible());
        };
        QTRY_VERIFY_WITH_TIMEOUT(form->phase() == TForm1::Phase::Ended, 20000);

        // A caption is shown with "..." after it; b.sql has none and gets the waiting text.
        QCOMPARE(progressTexts, (QStringList{"Articles...", "Veuillez patienter...", "Fin..."}));
        QCOMPARE(fields, (QStringList{m_kit + "a.sql", m_kit + "b.sql", m_kit + "c.sql"}));
        QCOMPARE(form->JvProgressDialog1->windowTitle(), QStringLiteral("Execution de scripts..."));
        QCOMPARE(form->JvProgressDialog1->maximum(), 3);
        QCOMPARE(logLines(*form), (QStringList{"-Added : " + m_kit + "a.sql", "-Added : " + m_kit + "b.sql",
                                               "-Added : " + m_kit + "c.sql", "mode DEBUG", "", "Articles",
                                               " - Chargement fichier : a.sql", " - Chargement fichier : b.sql", "Fin",
                                               " - Chargement fichier : c.sql"}));
        // Lower bounds only: 500 ms start-up timer (a coarse timer may fire 5 % early), then
        // 100 ms before each script.
        QCOMPARE(m_record.startedAt.size(), 3);
        // Both delays less 5 %: 475 ms for the start-up timer and 95 ms for the first pause make
        // 570 ms.
        QVERIFY2(m_record.startedAt[0] >= 570, qPrintable(QString::number(m_record.startedAt[0])));
        for (int i = 1; i < 3; ++i)
            QVERIFY2(m_record.startedAt[i] - m_record.startedAt[i - 1] >= 95,
                     qPrintable(QString::number(m_record.startedAt[i] - m_record.startedAt[i - 1])));
    }

private:
    // Does not own the window. It serves hooks that are set before makeForm has returned.
    TForm1* m_form = nullptr;
    bool JvProgressDialog1Visible() const { return m_form && m_form->JvProgressDialog1->isVisible(); }
};

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
