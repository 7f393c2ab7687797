#pragma once

#include "CategoryRun.h"
#include "JobCategory.h"
#include "JobLauncher.h"
#include "KitCleaner.h"

#include <QWidget>

#include <array>

class GlassButton;
class QCheckBox;
class QFrame;
class QLabel;

// The launcher window: one glass button per data category with the check box that picks the
// category's job variant, "TOUT" that runs every category still available, and "Quitter".
// A category runs at most once while the window is open; closing the window removes the kit.
class TfrmPrincipale : public QWidget {
    Q_OBJECT
public:
    // launcherDir: the folder of the launcher's own program, where the runner is looked for first
    // and from where the kit is removed; job files are looked for in the current directory.
    explicit TfrmPrincipale(const QString& launcherDir, QWidget* parent = nullptr);
    explicit TfrmPrincipale(QWidget* parent = nullptr);

    // Enables the buttons by their run mark and the presence of their job file (allow true),
    // or disables them all (allow false).
    void UpdateButtons(bool allow);
    // The program's exit status once the window has closed: 2 when the clean-up left a file of
    // the kit (named on the error output) or the whole kit, 0 otherwise. (A category whose
    // files stay is named there too; the runner's window told its own status.)
    int exitStatus() const { return m_exitStatus; }

public slots:
    void btnArticlesClick();
    void btnDocsClick();
    void btnParamsClick();
    void btnStatsClick();
    void btnQuitClick();
    void btnToutClick();
    void btnTEPClick();
    void btnPlanningClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void FormCreate();
    void FormClose();
    void runCategory(Category category);

    GlassButton* categoryButton(Category category) const;
    QCheckBox* categoryCheckBox(Category category) const;

    GlassButton* btnArticles = nullptr;
    GlassButton* btnDocs = nullptr;
    GlassButton* btnParams = nullptr;
    GlassButton* btnStats = nullptr;
    QLabel* Label1 = nullptr;
    GlassButton* btnQuit = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    GlassButton* btnTout = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QCheckBox* cbDisable1 = nullptr;
    QCheckBox* cbDisable4 = nullptr;
    QCheckBox* cbDisable2 = nullptr;
    QCheckBox* cbDisable3 = nullptr;
    GlassButton* btnTEP = nullptr;
    QCheckBox* cbDisable5 = nullptr;
    GlassButton* btnPlanning = nullptr;
    QCheckBox* cbDisable6 = nullptr;

    JobLauncher m_launcher;
    KitCleaner m_kit;
    RunFilesWatch m_runFiles;
    QList<CategoryRun> m_runs;   // the categories run, for the clean-up
    int m_exitStatus = 0;
};
