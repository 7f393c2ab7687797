#pragma once

#include "DbTestKit.h"
#include "ScriptExecution.h"

#include <QRegularExpression>

// One script run as one script of a debug job (failing statements logged, file kept) against a
// fresh test database: the log without its time stamps, and the rows of the given queries.
struct DebugScriptRun {
    QStringList log;
    QStringList rows;

    // The pattern once per number from..to, %N replaced by the number, each on a line.
    static QByteArray lines(const QByteArray& pattern, int from, int to)
    {
        QByteArray text;
        for (int i = from; i <= to; ++i)
            text += QByteArray(pattern).replace("%N", QByteArray::number(i)) + "\r\n";
        return text;
    }

    // included: the text of b.sql beside the script, for an INPUT; <kit> in the script is its folder.
    static DebugScriptRun run(const QByteArray& schema, const QByteArray& script, const QStringList& dumps, bool bulk,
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
            ScriptExecution execution(kit.state, kit.log, kit.ui,
                                      AdminPasswordCandidates::load(kit.writeCandidates(password, password, password)));
            execution.executeScript(scriptPath);
            execution.closeDatabase();
        }
        DebugScriptRun outcome;
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (QString line : kit.logLines()) {
            line.remove(stamp).replace(kit.dir.path(), QStringLiteral("<kit>")).replace(db.path(), QStringLiteral("<db>"));
            outcome.log << line;
        }
        for (const QString& dump : dumps)
            outcome.rows << dump + QStringLiteral(": ") + db.column(dump).join(QLatin1Char('|'));
        return outcome;
    }
};
