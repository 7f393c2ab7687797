/*
 * Ties each category to its captions and job file in one constant table, and answers lookups by
 * enum value or by caption. The job file names carry no folder, so a presence check depends on the
 * current directory at that moment.
 */
#include "JobCategory.h"

#include <QFileInfo>

QString JobCategory::variantJobFile() const
{
    QString name = jobFile;
    // The suffix goes before the last dot: "import-stats.ini" gives "import-stats-2.ini".
    name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("-2"));
    return name;
}

bool JobCategory::jobFilePresent() const
{
    // A folder of that name does not count as a job file.
    const QFileInfo info(jobFile);
    return info.exists() && !info.isDir();
}

const std::array<JobCategory, CategoryCount>& jobCategories()
{
    // The rows must stay in the order of the Category enum, whose values index them: Statistics is
    // 3 and gets "import-stats.ini".
    static const std::array<JobCategory, CategoryCount> table{{
        {QStringLiteral("Articles"), QStringLiteral("Désactiver anciens"), QStringLiteral("import-articles.ini")},
        {QStringLiteral("Documents"), QStringLiteral("Désactiver anciens"), QStringLiteral("import-documents.ini")},
        {QStringLiteral("Paramètres"), QStringLiteral("Désactiver anciens"), QStringLiteral("import-paramètres.ini")},
        {QStringLiteral("Statistiques"), QStringLiteral("Supprimer anciens"), QStringLiteral("import-stats.ini")},
        {QStringLiteral("TEP"), QStringLiteral("Supprimer anciens"), QStringLiteral("import-TEP.ini")},
        {QStringLiteral("Planning"), QStringLiteral("Supprimer anciens"), QStringLiteral("import-plg.ini")},
    }};
    return table;
}

const JobCategory& jobCategory(Category category)
{
    return jobCategories()[static_cast<std::size_t>(category)];
}

QList<Category> allCategories()
{
    QList<Category> categories;
    for (int i = 0; i < CategoryCount; ++i)
        categories << static_cast<Category>(i);
    return categories;
}

// Compares whole captions, accents included: "tep" finds "TEP", "Parametres" finds nothing. On
// false, category is left as it was.
bool findCategory(const QString& name, Category& category)
{
    for (Category candidate : allCategories()) {
        if (jobCategory(candidate).caption.compare(name, Qt::CaseInsensitive) == 0) {
            category = candidate;
            return true;
        }
    }
    return false;
}
