#pragma once

#include <QByteArray>
#include <QString>

// Text for standard output and standard error.
namespace TerminalText {

// The text in the character set of the locale (LC_CTYPE, set by the application object):
// characters the set lacks are transliterated ("é" as "e") or become '?'.
QByteArray encode(const QString& text);

} // namespace TerminalText
