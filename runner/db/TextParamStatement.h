#pragma once

#include "FbClient.h"
#include "FbRef.h"
#include "InputMessage.h"

#include <firebird/Interface.h>

#include <QByteArray>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class BackgroundCall;
class Database;
class Transaction;

// A statement prepared once and run many times, each input parameter sent as text (or NULL):
// the server reads the text into the parameter's declared type, as it reads a literal of that
// type. Prepared statements belong to the connection: one may run in any of its transactions.
class TextParamStatement {
public:
    // Prepares sql in the transaction, which must be active; capacities: for each parameter
    // of the statement, the longest text it will be given. Throws FbError.
    TextParamStatement(Transaction& transaction, const QByteArray& sql, const std::vector<unsigned>& capacities);
    // Frees the statement on the server, once a run started is over; reports no error.
    ~TextParamStatement();
    TextParamStatement(const TextParamStatement&) = delete;
    TextParamStatement& operator=(const TextParamStatement&) = delete;

    // Runs the statement in the transaction (active) with one value per parameter, nullptr for
    // NULL, each within its capacity. A statement that returns rows is refused. Throws FbError.
    void execute(Transaction& transaction, std::span<const QByteArray* const> values);
    // The same, the values taken in at once and the statement run on the call's thread: the
    // caller gets on with other work and collects the outcome with finish(). Until then nothing
    // else may reach the connection, nor this statement run again. Throws FbError for values
    // refused before anything is sent.
    void start(Transaction& transaction, std::span<const QByteArray* const> values, BackgroundCall& call);
    // Waits for the run start() began and throws the error it met (FbError); nothing when none.
    void finish();

    // For each parameter of sql (prepared in the active transaction, then freed), the most
    // characters it holds when it is a string (CHAR or VARCHAR of any character set), -1 for the
    // other types. Throws FbError.
    static std::vector<int> stringLimits(Transaction& transaction, const QByteArray& sql);

    // The length of the input message, the parameters' texts at their capacities.
    unsigned messageLength() const { return m_input->length(); }

private:
    // The values into the input message, checked against the statement and the transaction.
    void takeValues(const Transaction& transaction, std::span<const QByteArray* const> values);

    Database& m_database;
    FbRef<Firebird::IStatement> m_statement;
    std::optional<InputMessage> m_input;
    BackgroundCall* m_running = nullptr;            // a run started and not yet finished
    Firebird::ITransaction* m_runTransaction = nullptr; // its transaction
    std::unique_ptr<FbClient::Status> m_runStatus;  // its outcome
};
