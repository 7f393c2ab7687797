#pragma once

#include <QString>

// The runner's table of interface texts, entries 0 to 6500, all empty until filled.
// The timed message dialog takes its titles and button captions from it.
namespace TextTable {

constexpr int Size = 6501;

// Entry index; empty text for an empty entry or an index outside the table.
QString text(int index);
// Replaces entry index; an index outside the table is ignored.
void setText(int index, const QString& text);
// Fills the entries the runner uses with their French texts (done once at start-up).
void loadFrenchTexts();
// Empties every entry.
void clear();

// Entry numbers read by the message dialog.
namespace Entry {
constexpr int Help = 5, Cancel = 6, Ignore = 7, No = 8, NoToAll = 9, Yes = 11, YesToAll = 12, Retry = 13,
              All = 14, Warning = 278, Confirmation = 519, Error = 847, Information = 1137;
}

} // namespace TextTable
