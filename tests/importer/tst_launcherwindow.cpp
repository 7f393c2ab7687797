// The launcher window driven in process: which buttons run what, in which order, and how the
// buttons follow the job files and the run marks.
#include "KitFolder.h"
#include "LauncherDriver.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Every test function, and every data row, works in a new kit: init() builds it and makes it the
// current folder, and cleanup() leaves it again. The tests put files in the kit, open the window
// on it, click, then compare the calls the kit recorded with the buttons left enabled.
class tst_LauncherWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAsDesigned();
    void categoryRuns_data();
    void categoryRuns();
    void jobFileThatDisappears();
    void runnerThatCannotStart_data();
    void runnerThatCannotStart();
    void noInputWhileTheRunnerWorks();

private:
    // Handed to usePrivateTrash() once, and kept for the whole run while the kits come and go.
    QTemporaryDir m_home;
    QString m_initialDir;
    std::unique_ptr<KitFolder> m_kit;
};

void tst_LauncherWindow::initTestCase()
{
    usePrivateTrash(m_home);
    // Taken here because init() changes the current folder before each test, and cleanup() needs
    // the place to return to.
    m_initialDir = QDir::currentPath();
}

void tst_LauncherWindow::init()
{
    m_kit = std::make_unique<KitFolder>();
    QDir::setCurrent(m_kit->path());
}

void tst_LauncherWindow::cleanup()
{
    // The process leaves the kit before the kit is destroyed, so that its current folder is never
    // one that has just gone.
    QDir::setCurrent(m_initialDir);
    m_kit.reset();
}

void tst_LauncherWindow::windowAsDesigned()
{
    auto window = openLauncher(m_kit->launcherDir());  // no job file at all

    QVERIFY(window->windowTitle().isEmpty());
    QCOMPARE(window->size(), QSize(815, 405));
    // Without a single job file the seven run buttons are still enabled. Files start to matter
    // only after a first run, as categoryRuns() shows. The comparison covers order as well as
    // content.
    QCOMPARE(enabledButtons(window.get()),
             QStringList({u"TOUT"_s, u"Articles"_s, u"Documents"_s, u"Paramètres"_s, u"Statistiques"_s, u"TEP"_s,
                          u"Planning"_s, u"Quitter"_s}));
    const struct { const char* name; QRect place; } buttons[] = {
        {"btnTout", {352, 48, 120, 45}},     {"btnArticles", {104, 152, 120, 45}}, {"btnDocs", {264, 152, 120, 45}},
        {"btnParams", {432, 152, 120, 45}},  {"btnStats", {592, 152, 120, 45}},    {"btnTEP", {176, 248, 120, 45}},
        {"btnPlanning", {344, 248, 120, 45}}, {"btnQuit", {692, 360, 87, 33}},
    };
    for (const auto& expected : buttons) {
        GlassButton* glass = button(window.get(), QLatin1String(expected.name));
        // Ends the test before a null button is used, and names the entry of the table that was
        // not found.
        QVERIFY2(glass, expected.name);
        QCOMPARE(glass->geometry(), expected.place);
        QCOMPARE(glass->backColor(), QColor(255, 128, 0));
        QCOMPARE(glass->foreColor(), QColor(Qt::white));
        // Zero stands for a button not used yet; runnerThatCannotStart() finds 1 after a click.
        QCOMPARE(glass->tag(), 0);
    }
    for (int i = 1; i <= 6; ++i) {
        QCheckBox* box = checkBox(window.get(), u"cbDisable%1"_s.arg(i));
        QVERIFY(box);
        QVERIFY(!box->isChecked());
    }
    QCOMPARE(checkBox(window.get(), u"cbDisable1"_s)->text(), u"Désactiver anciens"_s);
    QCOMPARE(checkBox(window.get(), u"cbDisable6"_s)->text(), u"Supprimer anciens"_s);
}

// Each row gives the kit's files, the boxes ticked, the buttons clicked in turn, then the jobs the
// runner must have received and the buttons that must remain enabled.
void tst_LauncherWindow::categoryRuns_data()
{
    QTest::addColumn<bool>("allJobFiles");
    QTest::addColumn<QStringList>("otherFiles");     // added to (or, with "-", taken from) the kit
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expectedJobs");
    QTest::addColumn<QStringList>("expectedEnabled");
    QTest::addColumn<bool>("expectDoneBox");

    // The order is the one TOUT has to follow. The position also matches the number of the check
    // box: cbDisable1 picks the variant of the articles, cbDisable5 that of TEP, cbDisable6 that
    // of plg.
    const QStringList six{u"import-articles.ini"_s, u"import-documents.ini"_s, u"import-paramètres.ini"_s,
                          u"import-stats.ini"_s,    u"import-TEP.ini"_s,       u"import-plg.ini"_s};

    QTest::newRow("all six, TOUT runs them in order")
        << true << QStringList{} << QStringList{} << QStringList{u"btnTout"_s} << six << QStringList{u"Quitter"_s} << true;
    // The clicked button starts the runner even though import-documents.ini does not exist. After
    // that run only categories with a job file keep their button, so Articles alone is left beside
    // Quitter.
    QTest::newRow("only articles, Documents runs a missing job")
        << false << QStringList{u"import-articles.ini"_s} << QStringList{} << QStringList{u"btnDocs"_s}
        << QStringList{u"import-documents.ini"_s} << QStringList{u"Articles"_s, u"Quitter"_s} << false;
    // One single run takes away TOUT and the button just used; the other five categories have
    // their files and stay available.
    QTest::newRow("TEP first disables TOUT only")
        << true << QStringList{} << QStringList{} << QStringList{u"btnTEP"_s} << QStringList{u"import-TEP.ini"_s}
        << QStringList{u"Articles"_s, u"Documents"_s, u"Paramètres"_s, u"Statistiques"_s, u"Planning"_s, u"Quitter"_s}
        << false;
    QTest::newRow("ticked box runs the variant")
        << true << QStringList{u"import-articles-2.ini"_s} << QStringList{u"cbDisable1"_s} << QStringList{u"btnArticles"_s}
        << QStringList{u"import-articles-2.ini"_s}
        << QStringList{u"Documents"_s, u"Paramètres"_s, u"Statistiques"_s, u"TEP"_s, u"Planning"_s, u"Quitter"_s} << false;
    // A ticked box replaces the job name without looking for the file: import-paramètres-2.ini is
    // passed although only the plain job file exists, and there is no fallback to it.
    QTest::newRow("ticked box, variant missing")
        << true << QStringList{} << QStringList{u"cbDisable3"_s} << QStringList{u"btnParams"_s}
        << QStringList{u"import-paramètres-2.ini"_s}
        << QStringList{u"Articles"_s, u"Documents"_s, u"Statistiques"_s, u"TEP"_s, u"Planning"_s, u"Quitter"_s} << false;
    // The skip depends on the ordinary job file. Statistiques has lost its own and is left out,
    // while TEP and Planning run their "-2" variants, which were never added to the kit.
    QTest::newRow("TOUT skips a category without job file, boxes pick variants")
        << true << QStringList{u"-import-stats.ini"_s} << QStringList{u"cbDisable5"_s, u"cbDisable6"_s}
        << QStringList{u"btnTout"_s}
        << QStringList{u"import-articles.ini"_s, u"import-documents.ini"_s, u"import-paramètres.ini"_s,
                       u"import-TEP-2.ini"_s, u"import-plg-2.ini"_s}
        << QStringList{u"Quitter"_s} << true;
    // The second run must not give Statistiques its button back, although its job file is still
    // there.
    QTest::newRow("Statistiques before Articles, run buttons stay disabled")
        << true << QStringList{} << QStringList{} << QStringList{u"btnStats"_s, u"btnArticles"_s}
        << QStringList{u"import-stats.ini"_s, u"import-articles.ini"_s}
        << QStringList{u"Documents"_s, u"Paramètres"_s, u"TEP"_s, u"Planning"_s, u"Quitter"_s} << false;
}

void tst_LauncherWindow::categoryRuns()
{
    QFETCH(bool, allJobFiles);
    QFETCH(QStringList, otherFiles);
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expectedJobs);
    QFETCH(QStringList, expectedEnabled);
    QFETCH(bool, expectDoneBox);

    m_kit->addRunner();
    if (allJobFiles)
        m_kit->addJobFiles();
    // Comes after addJobFiles(), so that a "-" entry has something to remove: "-import-stats.ini"
    // takes import-stats.ini away.
    for (const QString& name : otherFiles) {
        if (name.startsWith(u'-'))
            QVERIFY(m_kit->removeFile(name.mid(1)));
        else
            m_kit->addFile(name);
    }

    auto window = openLauncher(m_kit->launcherDir());
    for (const QString& name : ticked)
        checkBox(window.get(), name)->setChecked(true);
    // Has to exist before the first click, since the box it records opens while click() is still
    // running.
    MessageBoxAnswerer answerer;
    for (const QString& name : clicks) {
        GlassButton* glass = button(window.get(), name);
        // click() does nothing on a disabled button, so without this check the fault would only
        // show later as a missing job.
        QVERIFY2(glass->isEnabled(), qPrintable(name));
        glass->click();
    }

    // Compares the order of the runs too, not just which jobs were started.
    QCOMPARE(m_kit->callArguments(), expectedJobs);
    for (const RunnerCall& call : m_kit->calls()) {
        QCOMPARE(call.program, m_kit->filePath(u"sqlrunner"_s));
        QCOMPARE(call.argumentCount, 1);
        QCOMPARE(call.workingDir, m_kit->path());
    }
    QCOMPARE(enabledButtons(window.get()), expectedEnabled);
    if (expectDoneBox) {
        QCOMPARE(answerer.texts, QStringList{u"Terminé."_s});
        // value(0) gives a default instead of failing an assertion when no icon was recorded.
        QCOMPARE(answerer.icons.value(0), QMessageBox::Information);
    } else {
        QVERIFY(answerer.texts.isEmpty());
    }
    // The window stays open after its runs, even when TOUT has left only Quitter enabled.
    QVERIFY(window->isVisible());
}

// The job files are looked at again after each run and not in between. Documents therefore stays
// enabled when its file is removed, and loses its button only once the TEP run has ended.
void tst_LauncherWindow::jobFileThatDisappears()
{
    m_kit->addRunner();
    m_kit->addJobFiles();
    auto window = openLauncher(m_kit->launcherDir());

    button(window.get(), u"btnArticles"_s)->click();
    QVERIFY(button(window.get(), u"btnDocs"_s)->isEnabled());
    QVERIFY(m_kit->removeFile(u"import-documents.ini"_s));
    QVERIFY(button(window.get(), u"btnDocs"_s)->isEnabled());  // nothing watches the folder
    button(window.get(), u"btnTEP"_s)->click();

    QCOMPARE(enabledButtons(window.get()),
             QStringList({u"Paramètres"_s, u"Statistiques"_s, u"Planning"_s, u"Quitter"_s}));
}

void tst_LauncherWindow::runnerThatCannotStart_data()
{
    QTest::addColumn<bool>("runnerInKit");
    QTest::newRow("runner missing") << false;
    QTest::newRow("runner not executable") << true;
}

void tst_LauncherWindow::runnerThatCannotStart()
{
    QFETCH(bool, runnerInKit);
    const QByteArray path = qgetenv("PATH");
    // An sqlrunner installed on the machine must not be found through PATH, or the failure under
    // test would not happen.
    qputenv("PATH", m_kit->scratchPath().toUtf8());  // nothing to find there
    if (runnerInKit)
        m_kit->addRunner(m_kit->path(), false);
    m_kit->addJobFiles();
    auto window = openLauncher(m_kit->launcherDir());
    MessageBoxAnswerer answerer;

    button(window.get(), u"btnArticles"_s)->click();
    // Put back before the first check: a failed check returns from the function at once and would
    // leave the changed PATH to the tests that follow.
    qputenv("PATH", path);

    QVERIFY(m_kit->calls().isEmpty());
    QVERIFY(answerer.texts.isEmpty());
    // A start that fails still counts as a use of the button: its tag becomes 1 and it is disabled
    // like after a real run, without any message.
    QCOMPARE(button(window.get(), u"btnArticles"_s)->tag(), 1);
    QCOMPARE(enabledButtons(window.get()),
             QStringList({u"Documents"_s, u"Paramètres"_s, u"Statistiques"_s, u"TEP"_s, u"Planning"_s, u"Quitter"_s}));
}

// The click blocks until the run is over, so what happens meanwhile is observed from a timer armed
// beforehand. The timer notes the state, tries to close the window and to tick a box, then opens
// the gate; the checks follow once click() has returned.
void tst_LauncherWindow::noInputWhileTheRunnerWorks()
{
    const QString gate = m_kit->scratchPath() + u"/gate"_s;
    m_kit->addRunner(m_kit->path(), true, gate);
    m_kit->addJobFiles();
    auto window = openLauncher(m_kit->launcherDir());

    // Both starting values would fail the checks below, so a timer that never fired cannot pass
    // for a correct result.
    QStringList enabledWhileRunning{u"not looked at"_s};
    bool closedWhileRunning = true;
    QCheckBox* documentsVariant = checkBox(window.get(), u"cbDisable2"_s);
    // Timers still fire while the runner works: the window keeps its event loop, minus user input.
    QTimer::singleShot(0, window.get(), [&] {
        enabledWhileRunning = enabledButtons(window.get());
        // close() returns false when the window refuses to close.
        closedWhileRunning = window->close();
        // The check boxes stay enabled, yet a click on one is dropped.
        QTest::mouseClick(documentsVariant, Qt::LeftButton);
        // Opening for writing creates the gate file. It comes last, so that the observations above
        // are made while the run is still held.
        QFile(gate).open(QIODevice::WriteOnly);
    });
    button(window.get(), u"btnArticles"_s)->click();

    QVERIFY(enabledWhileRunning.isEmpty());
    QVERIFY(!closedWhileRunning);
    QVERIFY(!documentsVariant->isChecked());
    QTest::mouseClick(documentsVariant, Qt::LeftButton);  // after the run, a click counts
    QVERIFY(documentsVariant->isChecked());
    QVERIFY(window->isVisible());
    QCOMPARE(m_kit->callArguments(), QStringList{u"import-articles.ini"_s});
    QVERIFY(m_kit->entries().contains(u"import-articles.ini"_s));  // the refused close removed nothing
}

QTEST_MAIN(tst_LauncherWindow)
#include "tst_launcherwindow.moc"
