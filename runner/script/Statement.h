#pragma once

#include "StatementKind.h"

#include <QByteArray>

#include <cstdint>

// One statement of a script, as StatementSplitter hands it out.
struct Statement {
    // The statement's bytes exactly as in the script, from its first significant byte to its last
    // non-blank byte, without the terminator. It does not own its bytes: it stays valid as long as
    // the splitter that produced it; copy it with QByteArray(text.constData(), text.size()) to keep it.
    QByteArray text;
    int number = 0;         // 1-based, counting every statement handed out (SET TERM included)
    int line = 0;           // 1-based line of the script where the statement starts
    qsizetype offset = 0;   // byte offset of the statement's first byte in the script
    bool terminated = true; // false for a last statement that ends with the script (no terminator)

    // What a last, unterminated statement left open at the end of the script, and the byte
    // offset in the script where that string, quoted name or comment began.
    enum class Unclosed : std::uint8_t { Nothing, String, QuotedName, Comment };
    Unclosed unclosed = Unclosed::Nothing;
    qsizetype unclosedOffset = 0;

    StatementKind kind = StatementKind::Other;
    AutoDdlSwitch autoDdl = AutoDdlSwitch::Toggle; // SetAutoDdl only
    bool retain = false;                           // Commit/Rollback with RETAIN
    QByteArray newTerminator;                      // SetTerm only: the terminator now in force
    QByteArray inputFile;                          // Input only: the file name, quotes taken off

    // An owning copy of text, safe to keep after the splitter is gone.
    QByteArray ownedText() const { return QByteArray(text.constData(), text.size()); }
};
