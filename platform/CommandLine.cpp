/*
 * Sorts the arguments in one pass and reports no error itself: the caller must look at
 * unknownOption and help.
 */
#include "CommandLine.h"

CommandLine CommandLine::parse(const QStringList& arguments, const QStringList& knownOptions)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" is a plain argument. After "--" everything is: "-- -h" yields the argument
        // "-h" and leaves help false.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            line.arguments << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            line.help = true;
        } else if (knownOptions.contains(argument)) {
            line.options << argument;
        } else if (line.unknownOption.isEmpty()) {
            line.unknownOption = argument;
        }
    }
    return line;
}
