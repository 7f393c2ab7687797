#pragma once

#include "StatementKind.h"

#include <QByteArray>
#include <QByteArrayView>

// What a statement is, read from its first words (ASCII keywords, any case, comments and
// blanks between them skipped).
struct StatementClass {
    StatementKind kind = StatementKind::Other;
    AutoDdlSwitch autoDdl = AutoDdlSwitch::Toggle; // SetAutoDdl
    bool retain = false;                           // Commit/Rollback
    QByteArrayView newTerminator;                  // SetTerm: a view into the classified text
    QByteArray inputFile;                          // Input: the file name, quotes taken off
};

class StatementClassifier {
public:
    // text: one statement without its terminator.
    static StatementClass classify(QByteArrayView text);
    // ALTER SESSION RESET (Firebird 4): the server would roll back the script's transaction and
    // drop the session's state (the centre's context). Classified Refused.
    static bool resetsSession(QByteArrayView text);
};
