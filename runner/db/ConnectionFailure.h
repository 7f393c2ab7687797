#pragma once

#include <QString>

class FbError;

// Why a connection to the database could not be made, read from the server's status: the
// cause the operator acts on, with the server's own text.
struct ConnectionFailure {
    enum class Cause { None, Credentials, DatabaseMissing, Unreachable, EncryptionRequired, Other };

    Cause cause = Cause::None;
    QString serverText;   // the server's (or the client library's) text, on one line

    static ConnectionFailure of(const FbError& error);

    bool failed() const { return cause != Cause::None; }
    // The cause's name in the run report, stable: "credentials", "database missing",
    // "server unreachable", "encryption required", "other".
    static QString reasonName(Cause cause);
    QString reasonName() const { return reasonName(cause); }
    // What the operator reads: the cause in French, for this database and server.
    QString explanation(const QString& database, const QString& server) const;
};
