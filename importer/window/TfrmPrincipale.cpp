/*
 * Builds the launcher window and runs one job at a time from it. A category button's click ends in
 * runCategory, which locks the buttons, waits for the runner, appends the outcome to m_runs, marks
 * the button's tag and unlocks what may still run. "TOUT" clicks those same buttons in turn, so
 * both paths share one sequence. Closing is refused during a run; otherwise FormClose hands m_runs
 * to the clean-up and settles m_exitStatus, which is meaningful only after that.
 */
#include "TfrmPrincipale.h"

#include "GlassButton.h"
#include "ExitStatus.h"
#include "Platform.h"
#include "TerminalText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace {

// "Tahoma", height -11; Linux machines rarely have it, the condensed DejaVu comes closest.
QFont tahoma(bool bold = false)
{
    // The size is in pixels, like the fixed rectangles in createComponents, so text and layout
    // keep their proportions whatever the screen's dots per inch.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// Places a control at its designed rectangle, widened when its text needs more room;
// a right-aligned one keeps its right edge.
void place(QWidget* control, int left, int top, int width, int height, bool growLeft = false)
{
    // The size hint depends on caption and font, so both must be set before the call. With
    // growLeft, a control designed at left 608, width 184 that needs 200 moves to left 592: its
    // right edge stays at 792.
    const int needed = control->sizeHint().width();
    if (needed > width) {
        if (growLeft)
            left -= needed - width;
        width = needed;
    }
    control->setGeometry(left, top, width, height);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QColor& color)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // The palette is a copy: changing it has no effect until it is set back on the label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QFrame* makeBevel(QWidget* parent, const char* name)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QLatin1String(name));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

} // namespace

TfrmPrincipale::TfrmPrincipale(QWidget* parent)
    : TfrmPrincipale(Platform::programDir(), parent)
{
}

TfrmPrincipale::TfrmPrincipale(const QString& launcherDir, QWidget* parent)
    : QWidget(parent)
    , m_launcher(launcherDir)
    , m_kit(launcherDir)
    , m_runFiles(launcherDir)
{
    setObjectName(QStringLiteral("frmPrincipale"));
    setWindowTitle(QString());
    // Set before createComponents: labels and check boxes get no font of their own, and place()
    // measures them with the one inherited from here.
    setFont(tahoma());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));  // clBtnFace
    setPalette(palette);
    setAutoFillBackground(true);
    resize(815, 405);
    // Needs the final size from resize(). On an available area of 1920 x 1040 at the origin the
    // centres are (959, 519) and (407, 202), so the window goes to (552, 317). Without a screen
    // the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // FormCreate dereferences the buttons, which are null until createComponents has made them.
    createComponents();
    FormCreate();
}

// Creates the controls as children of the window, which deletes them, then places and connects
// them. No tab order is set, so Qt takes the order of creation: moving a line of the first block
// changes where the Tab key goes.
void TfrmPrincipale::createComponents()
{
    const auto makeButton = [this](const char* name, const QString& caption) {
        auto* button = new GlassButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setFont(tahoma());
        return button;
    };
    const auto makeCheckBox = [this](const char* name, Category category) {
        auto* box = new QCheckBox(jobCategory(category).optionCaption, this);
        box->setObjectName(QLatin1String(name));
        return box;
    };

    btnArticles = makeButton("btnArticles", jobCategory(Category::Articles).caption);
    btnDocs = makeButton("btnDocs", jobCategory(Category::Documents).caption);
    btnParams = makeButton("btnParams", jobCategory(Category::Parameters).caption);
    btnStats = makeButton("btnStats", jobCategory(Category::Statistics).caption);
    Label1 = makeLabel(this, "Label1", QStringLiteral("(nécessite articles)"), Qt::blue);
    btnQuit = makeButton("btnQuit", QStringLiteral("Quitter"));
    Label2 = makeLabel(this, "Label2", QStringLiteral("Utiliser ce logiciel sur le serveur uniquement"), Qt::red);
    Label3 = makeLabel(this, "Label3", QStringLiteral("Faire une sauvegarde avant utilisation"), Qt::red);
    // Goes with the growLeft placement below: text and rectangle both hold to the right edge, 608
    // + 184 = 792, which is also where the bevels end (24 + 768).
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
    btnTout = makeButton("btnTout", QStringLiteral("TOUT"));
    btnTout->setFont(tahoma(true));
    btnTout->setGlowColor(Qt::cyan);                  // clAqua
    btnTout->setShineColor(QColor(179, 189, 204));    // 13417907
    btnTout->setBackColor(QColor(27, 50, 152));       // 9974299, replaced by FormCreate
    Bevel1 = makeBevel(this, "Bevel1");
    Bevel2 = makeBevel(this, "Bevel2");
    cbDisable1 = makeCheckBox("cbDisable1", Category::Articles);
    cbDisable4 = makeCheckBox("cbDisable4", Category::Statistics);
    cbDisable2 = makeCheckBox("cbDisable2", Category::Documents);
    cbDisable3 = makeCheckBox("cbDisable3", Category::Parameters);
    btnTEP = makeButton("btnTEP", jobCategory(Category::Tep).caption);
    cbDisable5 = makeCheckBox("cbDisable5", Category::Tep);
    btnPlanning = makeButton("btnPlanning", jobCategory(Category::Planning).caption);
    cbDisable6 = makeCheckBox("cbDisable6", Category::Planning);

    // Labels and check boxes grow where the system font needs more room than Tahoma did.
    place(Label2, 24, 8, 208, 13);
    place(Label3, 608, 8, 184, 13, true);
    btnTout->setGeometry(352, 48, 120, 45);
    Bevel1->setGeometry(24, 120, 768, 6);
    btnArticles->setGeometry(104, 152, 120, 45);
    btnDocs->setGeometry(264, 152, 120, 45);
    btnParams->setGeometry(432, 152, 120, 45);
    btnStats->setGeometry(592, 152, 120, 45);
    place(cbDisable1, 104, 200, 120, 17);
    place(cbDisable2, 264, 200, 120, 17);
    place(cbDisable3, 432, 200, 120, 17);
    place(Label1, 592, 200, 90, 13);
    place(cbDisable4, 592, 216, 120, 17);
    btnTEP->setGeometry(176, 248, 120, 45);
    btnPlanning->setGeometry(344, 248, 120, 45);
    place(cbDisable5, 176, 296, 120, 17);
    place(cbDisable6, 344, 296, 120, 17);
    Bevel2->setGeometry(24, 336, 768, 6);
    btnQuit->setGeometry(692, 360, 87, 33);

    connect(btnArticles, &QPushButton::clicked, this, &TfrmPrincipale::btnArticlesClick);
    connect(btnDocs, &QPushButton::clicked, this, &TfrmPrincipale::btnDocsClick);
    connect(btnParams, &QPushButton::clicked, this, &TfrmPrincipale::btnParamsClick);
    connect(btnStats, &QPushButton::clicked, this, &TfrmPrincipale::btnStatsClick);
    connect(btnQuit, &QPushButton::clicked, this, &TfrmPrincipale::btnQuitClick);
    connect(btnTout, &QPushButton::clicked, this, &TfrmPrincipale::btnToutClick);
    connect(btnTEP, &QPushButton::clicked, this, &TfrmPrincipale::btnTEPClick);
    connect(btnPlanning, &QPushButton::clicked, this, &TfrmPrincipale::btnPlanningClick);
}

// Gives "TOUT" its final colour first, since the loop reads it back for the other buttons.
void TfrmPrincipale::FormCreate()
{
    btnTout->setBackColor(QColor(255, 128, 0));
    for (GlassButton* button : {btnArticles, btnDocs, btnParams, btnStats, btnQuit, btnTEP, btnPlanning})
        button->setBackColor(btnTout->backColor());
}

// The enum value is the index, so this list must follow the order of Category; a category out of
// place would run under another one's button.
GlassButton* TfrmPrincipale::categoryButton(Category category) const
{
    const std::array<GlassButton*, CategoryCount> buttons{btnArticles, btnDocs, btnParams, btnStats, btnTEP, btnPlanning};
    return buttons[static_cast<std::size_t>(category)];
}

// Same indexing as categoryButton. The order here is that of Category, not the order in which the
// boxes were created or laid out.
QCheckBox* TfrmPrincipale::categoryCheckBox(Category category) const
{
    const std::array<QCheckBox*, CategoryCount> boxes{cbDisable1, cbDisable2, cbDisable3, cbDisable4, cbDisable5, cbDisable6};
    return boxes[static_cast<std::size_t>(category)];
}

void TfrmPrincipale::UpdateButtons(bool allow)
{
    const auto follow = [this, allow](Category category) {
        GlassButton* button = categoryButton(category);
        // A tag of 1 outlasts later calls, so a category that has run stays disabled. The job file
        // is looked up again at each call with allow true, for buttons not yet run.
        button->setEnabled(allow && button->tag() == 0 && jobCategory(category).jobFilePresent());
    };
    for (Category category : {Category::Articles, Category::Documents, Category::Parameters, Category::Statistics, Category::Tep})
        follow(category);
    btnQuit->setEnabled(allow);
    // TEP does not count, and Planning is read before it is updated below: after any category
    // has run (having been disabled by the call with false), "TOUT" stays disabled.
    btnTout->setEnabled(allow && btnArticles->isEnabled() && btnDocs->isEnabled() && btnParams->isEnabled()
                        && btnStats->isEnabled() && btnPlanning->isEnabled());
    // Planning's new state therefore counts for "TOUT" only at the next call; moving this line
    // above the previous statement would change when "TOUT" is available.
    follow(Category::Planning);
}

void TfrmPrincipale::runCategory(Category category)
{
    // Events can still arrive during the wait, as the check in closeEvent shows; disabled buttons
    // keep a second click from starting another run inside this one.
    UpdateButtons(false);
    const QString jobFile = jobCategory(category).jobFileFor(categoryCheckBox(category)->isChecked());
    // Taken before the runner starts, as the counterpart of collect() after it.
    m_runFiles.snapshot();
    m_launcher.RunAndWait(jobFile);  // the runner reports its own failures; the category counts as run
    CategoryRun run;
    run.caption = jobCategory(category).caption;
    run.jobFile = jobFile;
    run.ending = m_launcher.lastEnding();
    run.status = m_launcher.lastExitStatus();
    // Only a normal exit with a status from 0 up to, but not including, UsageError is kept. A
    // crash, or a status of -1, is recorded as Incomplete. This comes before collect() and the
    // append so that both get the corrected value.
    if (run.ending != JobLauncher::Ending::Exited || run.status < 0 || run.status >= static_cast<int>(ExitStatus::UsageError))
        run.status = static_cast<int>(ExitStatus::Incomplete);
    m_runFiles.collect(run, m_launcher.lastRunnerPid());
    // The list stores a copy, so run must be complete by now.
    m_runs << run;
    // Must precede UpdateButtons(true), which would otherwise offer the category again.
    categoryButton(category)->setTag(1);
    UpdateButtons(true);
}

void TfrmPrincipale::btnArticlesClick() { runCategory(Category::Articles); }
void TfrmPrincipale::btnDocsClick() { runCategory(Category::Documents); }
void TfrmPrincipale::btnParamsClick() { runCategory(Category::Parameters); }
void TfrmPrincipale::btnStatsClick() { runCategory(Category::Statistics); }
void TfrmPrincipale::btnTEPClick() { runCategory(Category::Tep); }
void TfrmPrincipale::btnPlanningClick() { runCategory(Category::Planning); }

void TfrmPrincipale::btnToutClick()
{
    for (Category category : allCategories()) {
        GlassButton* button = categoryButton(category);
        // click() calls the slot directly and returns once the category has run and UpdateButtons
        // has refreshed the states, so this test sees current values. It skips categories already
        // run or lacking a job file.
        if (button->isEnabled())
            button->click();
        // As the launcher without a window: a category that could not complete stops the rest.
        if (!m_runs.isEmpty() && m_runs.last().stopsTheRest())
            break;
    }
    // Shown after an early stop as well as after a full pass.
    QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("Terminé."), QMessageBox::Ok);
}

// Goes through closeEvent, so the button and the window frame's close control obey the same check.
void TfrmPrincipale::btnQuitClick()
{
    close();
}

void TfrmPrincipale::closeEvent(QCloseEvent* event)
{
    // Nobody closes the launcher while a runner works for it.
    if (m_launcher.isRunning()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmPrincipale::FormClose()
{
    // Called from an event handler: Qt does not support exceptions passing through its event
    // dispatch, so none may leave this method.
    try {
        QStringList lines;
        // Must come before cleanUp(), which removes the kit these runs belong to.
        const QStringList kept = keepUnfinished(m_kit, m_runs);
        if (!m_kit.cleanUp()) {
            lines << QStringLiteral("Une autre exécution est en cours dans ce dossier : le kit reste en place.");
        } else {
            // A file left behind may hold the administrator's passwords: not a clean end.
            for (const QString& name : m_kit.leftBehind())
                lines << QStringLiteral("Nettoyage incomplet, fichier resté en place : ") + name;
            for (const QString& name : m_kit.deletedForGood())
                lines << QStringLiteral("Supprimé sans passer par la corbeille : ") + name;
        }
        for (const QString& line : kept + lines)
            std::fprintf(stderr, "%s\n", TerminalText::encode(line).constData());
        // Files deleted for good count here too, not just those left behind. The lines in kept do
        // not; their runs are weighed below.
        if (!lines.isEmpty())
            m_exitStatus = static_cast<int>(ExitStatus::Incomplete);
        // A category whose files stay did not end well: its status is the program's.
        for (const CategoryRun& run : std::as_const(m_runs)) {
            // The highest status wins: a kept run with status 1 beside a leftover file (2) gives
            // 2, and alone gives 1.
            if (!run.keepReason().isEmpty())
                m_exitStatus = std::max(m_exitStatus, run.status);
        }
    } catch (...) {
        // The window closes whatever the clean-up met.
        m_exitStatus = static_cast<int>(ExitStatus::Incomplete);
    }
}
