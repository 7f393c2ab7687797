#pragma once

#include "ScriptSource.h"

#include "Sha256.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// The digest that names a script's text in the record of applied work: SHA-256, in hexadecimal,
// of its plain text (decrypted, without a byte-order mark) with every line end (CR LF or CR)
// read as LF, so that the same script saved with other line ends or encrypted again is the same.
class ScriptTextDigest {
public:
    void add(const QByteArray& piece);
    QByteArray hex();

private:
    Sha256 m_hash;
    bool m_afterCr = false;   // the last byte seen was a CR, already hashed as LF
};

// What a reading of a script handed out, piece by piece, so that a later reading of the same
// file can be checked against it as it goes.
class ScriptPieces {
public:
    void add(const QByteArray& piece);
    const QList<QByteArray>& digests() const { return m_digests; }

    static QByteArray digestOf(const QByteArray& piece);

private:
    QList<QByteArray> m_digests;
};

// Hands on another source's pieces as long as they are those a first reading recorded: a piece
// that differs (the file changed, grew or shrank since) throws std::runtime_error naming the file
// before any of its bytes is handed out, so that nothing of a changed text runs.
class UnchangedScriptSource : public ScriptSource {
public:
    UnchangedScriptSource(std::unique_ptr<ScriptSource> source, QList<QByteArray> expected, QString path);
    bool read(QByteArray& piece) override;

    // The reason given for a file that changed.
    static QString changedText(const QString& path);

private:
    [[noreturn]] void changed() const;

    std::unique_ptr<ScriptSource> m_source;
    QList<QByteArray> m_expected;
    qsizetype m_next = 0;
    QString m_path;
};
