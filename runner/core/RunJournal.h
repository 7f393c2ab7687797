#pragma once

#include "ScriptPosition.h"

#include <QByteArray>
#include <QString>

// What the runs of one kit have committed, so that running the kit again applies nothing twice.
// For each script, known by a digest of its file and the database it was run on, the journal
// holds how far its work is committed: up to a statement (the script's own COMMIT, or a DDL
// statement committed at once) or the whole script. Each entry is on disk (written and synced)
// when the call that records it returns. Entries are appended; the last one of a script counts.
//
// One line per entry, fields separated by tabs: the digest (SHA-256 in hexadecimal), "done" or
// the position reached (ScriptPosition::text), the database ("address/port:name").
class RunJournal {
public:
    // The journal kept in filePath; an empty path keeps none (nothing known, nothing recorded).
    explicit RunJournal(QString filePath);

    struct Entry {
        bool done = false;               // the whole script is committed
        ScriptPosition committedThrough; // else the statements up to this one are
        bool known() const { return done || !committedThrough.isStart(); }
    };

    // What the journal holds for the script with this digest on this database.
    Entry lookup(const QByteArray& digest, const QString& database) const;

    // Records a commit; false when it could not be made durable.
    bool recordCommittedThrough(const QByteArray& digest, const QString& database, const ScriptPosition& position) const;
    bool recordDone(const QByteArray& digest, const QString& database) const;

    bool enabled() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // SHA-256 of a file's bytes, in hexadecimal; empty when the file cannot be read.
    static QByteArray digestOfFile(const QString& path);

    static QString fileName() { return QStringLiteral(".sqlrunner.journal"); }

private:
    bool append(const QByteArray& line) const;

    QString m_path;
};
