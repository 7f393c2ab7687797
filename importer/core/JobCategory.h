#pragma once

#include <QList>
#include <QString>

#include <array>

// One data category of the launcher: the caption of its button, the caption of the check box
// under it and the job file that the runner is given for it.
struct JobCategory {
    QString caption;        // "Articles"
    QString optionCaption;  // "Désactiver anciens"
    QString jobFile;        // "import-articles.ini", a bare name looked for in the current directory

    // The variant chosen by a ticked check box: "import-articles-2.ini".
    QString variantJobFile() const;
    QString jobFileFor(bool variant) const { return variant ? variantJobFile() : jobFile; }
    // Only the plain job file decides whether the category can run, never the variant.
    bool jobFilePresent() const;
};

// The categories in the order of their buttons (and of "TOUT").
enum class Category { Articles, Documents, Parameters, Statistics, Tep, Planning };
inline constexpr int CategoryCount = 6;

const std::array<JobCategory, CategoryCount>& jobCategories();
const JobCategory& jobCategory(Category category);
// Every category, in the order of jobCategories().
QList<Category> allCategories();
// The category whose button caption is name, in any letter case; false when none.
bool findCategory(const QString& name, Category& category);
