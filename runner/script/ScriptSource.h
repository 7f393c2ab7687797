#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// A script's text handed out piece by piece, so that a script of any size is run in flat memory.
class ScriptSource {
public:
    virtual ~ScriptSource() = default;
    // Replaces piece with the next bytes of the text; false (piece empty) once the text is done.
    // Throws std::runtime_error when the text cannot be read.
    virtual bool read(QByteArray& piece) = 0;
};

// The whole text of a source, for the readers that need it at once (never the runner's).
QByteArray readWhole(ScriptSource& source);

// A text already in memory, handed out whole.
class MemoryScriptSource : public ScriptSource {
public:
    explicit MemoryScriptSource(QByteArray text) : m_text(std::move(text)) {}
    bool read(QByteArray& piece) override;

private:
    QByteArray m_text;
    bool m_done = false;
};

// A plain script file, read as it stands in pieces of pieceSize bytes.
class FileScriptSource : public ScriptSource {
public:
    static constexpr qsizetype kPieceSize = 1 << 20;

    explicit FileScriptSource(const QString& path, qsizetype pieceSize = kPieceSize);
    // False, with the reason in error, when the file cannot be opened.
    bool open(QString& error);
    bool read(QByteArray& piece) override;

private:
    QFile m_file;
    qsizetype m_pieceSize;
};

// A script's text as the runner takes it, from the bytes of another source: a UTF-8 byte-order
// mark at the start taken off (an editor's mark, not SQL) and, when a centre number is given,
// that number put in place of each %CENTRE%.
class ScriptTextFilter : public ScriptSource {
public:
    explicit ScriptTextFilter(std::unique_ptr<ScriptSource> source, QByteArray centre = {});
    bool read(QByteArray& piece) override;

private:
    // Substitutes in m_pending what the bytes to come cannot change; keeps the rest pending.
    QByteArray takeSubstituted(bool atEnd);

    std::unique_ptr<ScriptSource> m_source;
    QByteArray m_centre;
    QByteArray m_pending; // read, not handed out: the start of a mark or of a %CENTRE%
    bool m_started = false;
    bool m_done = false;
};

// Line count of a text read in pieces, as a string list counts its lines: lines end at CR LF,
// LF or CR; a line end at the very end adds no empty line.
class LineCounter {
public:
    void add(const QByteArray& piece);
    int lines() const;

private:
    int m_lineEnds = 0;
    char m_last = '\0';
    bool m_any = false;
};

// Whether a text read in pieces holds word anywhere, across the pieces' boundaries too.
class WordWatcher {
public:
    explicit WordWatcher(QByteArray word) : m_word(std::move(word)) {}
    void add(const QByteArray& piece);
    bool found() const { return m_found; }

private:
    QByteArray m_word;
    QByteArray m_tail; // last bytes seen, fewer than the word's length
    bool m_found = false;
};
