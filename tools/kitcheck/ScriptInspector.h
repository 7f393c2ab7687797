#pragma once

#include "KitFinding.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

struct RunState;
struct Statement;

// Reads one script of a job as the runner will run it, without a database: the same file
// reading (an encrypted script decrypted in memory with candidate 1), the same statement
// splitter and classes, the INPUT commands followed through the runner's INPUT loader with the
// terminator they leave. Reports what will not work, or probably not as meant, and counts the
// statements and those that may join a batch.
class ScriptInspector {
public:
    using Report = std::function<void(KitFinding)>;

    struct Counts {
        int statements = 0;
        int joinable = 0;  // plain DML that bulk execution sends in batches
    };

    // state: the job's run state (centre number); kitDir: the kit folder, where the runner
    // resolves names, ending without a separator.
    ScriptInspector(const RunState& state, QString kitDir, std::string passphrase, Report report);

    Counts inspect(const QString& path);

private:
    struct Session {
        QByteArray terminator = QByteArrayLiteral(";");
        QString setTermFile;  // where the terminator now in force was set
        int setTermLine = 0;
        int depth = 0;
        Counts counts;
    };
    enum class Flow { Go, End };

    Flow inspectText(const QString& path, const QByteArray& text, Session& session);
    Flow inspectStatement(const QString& path, const Statement& statement, const QByteArray& text, Session& session);
    Flow inspectInput(const QString& path, const Statement& statement, Session& session);
    // A NUL byte outside strings and quoted names: an error of the statement.
    void reportNulBytes(const QString& path, const Statement& statement, const QByteArray& terminator) const;
    void report(const QString& path, int line, KitFinding::Severity severity, const QString& text) const;
    // Warns of the first UTF-8 sequence in a text the runner reads as Windows-1252.
    void reportEncoding(const QString& path, const QByteArray& text) const;
    QString kitName(const QString& path) const;

    const RunState& m_state;
    QString m_kitDir;
    std::string m_passphrase;
    Report m_report;
};
