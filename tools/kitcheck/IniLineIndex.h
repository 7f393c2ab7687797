#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Where the lines of an ini file are, to point a person at them: a section's header and the
// lines that give its keys. Section and key names match without regard to case, as the job
// reader matches them. Line numbers are 1-based; 0 when there is no such line.
class IniLineIndex {
public:
    explicit IniLineIndex(const QByteArray& bytes);

    int sectionLine(const QString& section) const;
    // The first line that gives the key in the section.
    int keyLine(const QString& section, const QString& key) const;
    // The line of the section's index-th key (0-based, in file order, every line counted).
    int entryLine(const QString& section, int index) const;

private:
    struct Entry {
        QString section;  // lower case
        QString key;      // lower case; empty for a section header
        int line = 0;
    };
    std::vector<Entry> m_entries;
};
