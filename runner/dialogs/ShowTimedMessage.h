#pragma once

#include "RunMessages.h"

#include <QRect>
#include <QString>
#include <cstdint>

// Modal message box that closes itself after the given seconds (1 s for 0 or negative).
// Title and button captions come from the TextTable (OK always reads "OK"; the custom kind has
// an empty title). Returns the clicked button's modal result, or 2 when the time ran out.
int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds);
// The same, placed so as not to cover keepClear (global coordinates: the window whose lines the
// operator reads): below it where the screen has room, else above it, else centred.
int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds, const QRect& keepClear);
