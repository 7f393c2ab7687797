#pragma once

#include "RunMessages.h"

#include <QString>
#include <cstdint>

// Modal message box that closes itself after the given seconds (1 s for 0 or negative).
// Title and button captions come from the TextTable (OK always reads "OK"; the custom kind has
// an empty title). Returns the clicked button's modal result, or 2 when the time ran out.
int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds);
