#pragma once

#include <QByteArray>

// Statements that set the state of the session (the centre's context, context variables, and the
// settings Firebird 4 added: SET TIME ZONE, SET BIND OF, SET DECFLOAT, SET STATEMENT TIMEOUT),
// which a new connection loses.
namespace SessionStatement {

// Whether the statement sets the session's state.
bool setsState(const QByteArray& text);

// Whether running the statement again in a new session restores its state and does nothing
// else: the product's activation procedure called alone, context variables set from
// RDB$DATABASE, or one of the session settings. Anything else (a block, a statement that also
// writes rows) is not replayed.
bool replaysSoundly(const QByteArray& text);

} // namespace SessionStatement
