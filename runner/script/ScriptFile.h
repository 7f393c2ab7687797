#pragma once

#include "ScriptSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <utility>

// One script file of a job, read through once before any of it runs, then read again as its
// statements run. The first reading yields what the runner must know beforehand: the digest of
// the plain text (its identity in the record of applied work), its line and statement counts,
// and the statements that set the session's state. An encrypted script whose final block is not
// valid fails there, before its first statement. The second reading hands out the same text,
// checked piece by piece against the first (a file changed in between fails as it is read), with
// the centre number in place of %CENTRE%. An encrypted script is decrypted in memory, never onto
// the disk. Reading throws std::runtime_error, whose text names the file.
class ScriptFile {
public:
    explicit ScriptFile(QString path);

    const QString& path() const { return m_path; }
    bool encrypted() const { return m_encrypted; }
    // The passphrase an encrypted script is read with.
    void setPassphrase(std::string passphrase) { m_passphrase = std::move(passphrase); }

    // The first reading, once.
    void survey();
    int statements() const { return m_statements; }
    int lines() const { return m_lines; }
    QByteArray digest() const { return m_digest; }
    bool mentionsContextActivation() const { return m_mentionsContextActivation; }
    // The statements that set the session's state: their numbers, and whether running them again
    // restores that state soundly (SessionStatement).
    const QList<std::pair<int, bool>>& sessionStatements() const { return m_sessionStatements; }
    // The INPUT statements: their numbers and the files they name (quotes taken off).
    const QList<std::pair<int, QByteArray>>& inputs() const { return m_inputs; }

    // The text as it runs: the first reading's, the centre number in place of %CENTRE%.
    std::unique_ptr<ScriptSource> openForRun(const QByteArray& centre) const;
    // After the last statement: throws when the file no longer stands as first read (shrunk, or
    // changed within what had been read), which its size or time shows.
    void checkUnchanged() const;

private:
    QString m_path;
    std::string m_passphrase;
    bool m_encrypted = false;
    int m_statements = 0;
    int m_lines = 0;
    bool m_mentionsContextActivation = false;
    QByteArray m_digest;
    QList<QByteArray> m_pieces;     // digests of what the first reading handed out
    QList<std::pair<int, bool>> m_sessionStatements;
    QList<std::pair<int, QByteArray>> m_inputs;
    qint64 m_fileSize = 0;
    QDateTime m_fileModified;
};
