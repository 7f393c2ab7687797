#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// A failure of the database layer. A database error comes from the client library's status
// vector and carries its SQL code and Firebird error codes; the other kinds are failures of
// our own (client library not loadable, an operation used in the wrong state).
class FbError : public std::exception {
public:
    enum class Kind { Database, Library, Usage };

    FbError(Kind kind, std::string message, int sqlcode = 0, std::vector<intptr_t> errorCodes = {});

    const char* what() const noexcept override { return m_message.c_str(); }
    // The server's message: the connection's text is Windows-1252 (0x80 to 0x9F are letters
    // and signs there, not control characters).
    QString text() const;

    Kind kind() const { return m_kind; }
    bool isDatabaseError() const { return m_kind == Kind::Database; }
    // isc_sqlcode of the status vector; 0 for failures that are not database errors.
    int sqlcode() const { return m_sqlcode; }
    // The Firebird error codes of the status vector, in order (isc_lock_conflict, ...).
    const std::vector<intptr_t>& errorCodes() const { return m_errorCodes; }
    bool hasErrorCode(intptr_t code) const;

    // The attachment is gone: a network read or write error, a lost connection, or the
    // attachment or database shut down (an administrator ended it, for instance). Nothing
    // more can run on it.
    bool attachmentGone() const;
    // The running operation was cancelled (cancelOperation with fb_cancel_raise). A statement
    // the server cancelled for its timeout is not: see timedOut().
    bool cancelled() const;
    // The server cancelled the statement when its timeout expired (Firebird 4 and later: SET
    // STATEMENT TIMEOUT, or the server's StatementTimeout). It failed alone; the attachment and
    // the transaction go on.
    bool timedOut() const;
    // ALTER SESSION RESET rolled back the transaction it ran in, and reset the session's state
    // (context variables, time zone, bindings): a warning the runner takes for a failure.
    bool sessionReset() const;
    // An error that belongs to the statement that raised it: a database error that leaves
    // the attachment usable and was not a cancel (a timeout is the statement's own).
    // A session reset is not one either: the script's work before it is lost.
    bool isStatementError() const { return isDatabaseError() && !attachmentGone() && !cancelled() && !sessionReset(); }

private:
    Kind m_kind;
    std::string m_message;
    int m_sqlcode;
    std::vector<intptr_t> m_errorCodes;
};
