#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A script's text as the runner takes it, the job's scripts and the INPUT files alike: the
// file's bytes as they stand (Windows-1252), a UTF-8 byte-order mark at the start taken off
// (an editor's mark, not SQL).
namespace ScriptText {

enum class ReadResult { Read, CannotOpen, CannotRead };

// Reads a whole plain script file into text, as ScriptTextFilter reads it piece by piece;
// otherwise the reason in error.
ReadResult readFile(const QString& path, QByteArray& text, QString& error);

// Number of lines as a string list counts them: lines end at CR LF, LF or CR; a line end at
// the very end adds no empty line.
int lineCount(QByteArrayView text);

} // namespace ScriptText
