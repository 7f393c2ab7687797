#pragma once

#include <QString>
#include <QStringList>

// A program's command line split into its options and its other arguments. Options begin with
// "-" and come in any place; "--" ends them (for file names that begin with "-").
struct CommandLine {
    QStringList options;     // the known options given, as written
    QStringList arguments;   // everything else, in order
    QString unknownOption;   // the first option the program does not know (empty: none)
    bool help = false;       // "-h" or "--help"

    bool has(const QString& option) const { return options.contains(option); }

    // arguments: the program's arguments, its name excluded.
    static CommandLine parse(const QStringList& arguments, const QStringList& knownOptions);
};
