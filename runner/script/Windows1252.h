#pragma once

#include <QByteArray>
#include <QString>

// The single-byte Windows code page the kit's texts are in: the run log, job files written on
// the operator's machine, passwords.
namespace Windows1252 {

// Characters the code page lacks become '?'.
QByteArray encode(const QString& text);
// The five undefined bytes become U+FFFD.
QString decode(const QByteArray& bytes);

} // namespace Windows1252
