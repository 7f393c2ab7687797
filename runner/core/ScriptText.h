#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A script's text held whole (the kit check's view of it; the runner reads it in pieces).
namespace ScriptText {

// Number of lines as a string list counts them: lines end at CR LF, LF or CR; a line end at
// the very end adds no empty line.
int lineCount(QByteArrayView text);

} // namespace ScriptText
