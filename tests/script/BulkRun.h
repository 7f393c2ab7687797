#pragma once

#include "DbTestKit.h"
#include "DatabaseApplier.h"

#include <QRegularExpression>

// Runs scripts through the runner's script execution against a fresh test database, as one
// script of a debug job, and gives back its log and chosen table contents: the bulk execution
// tests compare the same script with batches and without.
namespace BulkRun {

struct Outcome {
    QStringList log;
    QStringList rows;
};

inline QByteArray lines(const QByteArray& pattern, int from, int to)
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += QByteArray(pattern).replace("%N", QByteArray::number(i)) + "\r\n";
    return text;
}

// Runs the script as one script of a debug job (failing statements logged, file kept).
// included: the text of b.sql beside the script, for an INPUT; <kit> in the script is its folder.
inline Outcome run(const QByteArray& schema, const QByteArray& script, const QStringList& dumps, bool bulk,
                   const QByteArray& included = {})
{
    TestDatabase db;
    if (!schema.isEmpty())
        db.isql(schema);
    DbTestKit kit(db.path());
    kit.state.DebugMode = true;
    kit.state.BulkExecution = bulk;
    const std::string password = DbTestKit::realPassword();
    const QString scriptPath = kit.dir.filePath(QStringLiteral("a.sql"));
    {
        QFile f(scriptPath);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the script");
        f.write(QByteArray(script).replace("<kit>", kit.dir.path().toLocal8Bit()));
    }
    if (!included.isEmpty()) {
        QFile f(kit.dir.filePath(QStringLiteral("b.sql")));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the input script");
        f.write(included);
    }
    {
        DatabaseApplier execution(kit.state, kit.log, kit.ui,
                                  AdminPasswordCandidates::load(kit.writeCandidates(password, password, password)));
        execution.applyScript(scriptPath);
        execution.closeDatabase();
    }
    Outcome outcome;
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
    for (QString line : kit.logLines()) {
        line.remove(stamp).replace(kit.dir.path(), QStringLiteral("<kit>")).replace(db.path(), QStringLiteral("<db>"));
        outcome.log << line;
    }
    for (const QString& dump : dumps)
        outcome.rows << dump + QStringLiteral(": ") + db.column(dump).join(QLatin1Char('|'));
    return outcome;
}

} // namespace BulkRun
