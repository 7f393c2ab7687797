#pragma once

#include "FbRef.h"

#include <firebird/Interface.h>

#include <QByteArray>

#include <cstdint>
#include <map>
#include <vector>

class Transaction;

// One statement run in a transaction, with integer parameters bound by position and the
// first row of its result readable (the runner's qContext). Named markers such as ":idctr"
// are accepted and stand for positional parameters in the order they appear. A Query is
// destroyed before its transaction.
class Query {
public:
    explicit Query(Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Replaces the statement text; closes and frees what the previous text held and forgets
    // the bound parameters.
    void setSql(const QByteArray& sql);
    const QByteArray& sql() const { return m_sql; }

    // Binds parameter `index` (0-based, by position) as a 32-bit integer.
    void setParamInt(int index, int32_t value);

    // Prepares the statement when needed and runs it in the transaction, which must be
    // active. After a statement that returns rows, the first row can be read; unbound
    // parameters go as NULL. Throws FbError.
    void execute();

    // True when field `index` of the current row is NULL, and for every field when the
    // statement returned no row. Throws FbError (Kind::Usage) for an index out of range.
    bool fieldIsNull(int index) const;
    // The field as a 32-bit integer; integral columns only. Throws FbError (Kind::Usage) when
    // the field is NULL, out of range or not an integer.
    int32_t fieldAsInt(int index) const;

    // Ends the cursor; the prepared statement stays. Throws FbError.
    void close();
    // Closes, then frees the prepared statement on the server. Throws FbError.
    void free();

    // The text sent to the server: named markers outside literals and comments become '?'.
    static QByteArray positionalText(const QByteArray& sql);

private:
    struct Field {
        unsigned offset;
        unsigned nullOffset;
        bool integral;
    };

    void prepare();
    void releaseQuietly() noexcept;

    Transaction& m_transaction;
    QByteArray m_sql;
    std::map<int, int32_t> m_params;
    FbRef<Firebird::IStatement> m_statement;
    FbRef<Firebird::IMessageMetadata> m_output;
    std::vector<Field> m_fields;
    std::vector<unsigned char> m_row;
    FbRef<Firebird::IResultSet> m_cursor;
    bool m_hasRow = false;
};
