/*
 * Keeps the interface texts in one list shared by the whole process, reached only through table().
 * Reads and writes check the index against Size, so a wrong one yields empty text or no change.
 */
#include "TextTable.h"

#include <QStringList>

namespace TextTable {
namespace {

QStringList& table()
{
    // Created on first use with Size empty entries; returning a reference is what lets setText and
    // clear change the shared list.
    static QStringList entries(Size);
    return entries;
}

} // namespace

QString text(int index)
{
    return index >= 0 && index < Size ? table().at(index) : QString();
}

void setText(int index, const QString& text)
{
    if (index >= 0 && index < Size)
        table()[index] = text;
}

void clear()
{
    table() = QStringList(Size);
}

// Writes only the entries named in Entry; the others keep what they held.
void loadFrenchTexts()
{
    setText(Entry::Help, QStringLiteral("&Aide"));
    setText(Entry::Cancel, QStringLiteral("&Annuler"));
    setText(Entry::Ignore, QStringLiteral("&Ignorer"));
    setText(Entry::No, QStringLiteral("&Non"));
    setText(Entry::NoToAll, QStringLiteral("&Non pour tout"));
    setText(Entry::Yes, QStringLiteral("&Oui"));
    setText(Entry::YesToAll, QStringLiteral("&Oui pour tout"));
    setText(Entry::Retry, QStringLiteral("&Retenter"));
    setText(Entry::All, QStringLiteral("&Tous"));
    setText(Entry::Warning, QStringLiteral("Avertissement"));
    setText(Entry::Confirmation, QStringLiteral("Confirmation"));
    setText(Entry::Error, QStringLiteral("Erreur"));
    setText(Entry::Information, QStringLiteral("Information"));
}

} // namespace TextTable
