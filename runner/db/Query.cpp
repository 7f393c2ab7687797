/*
 * Runs one SQL statement and keeps its first row in a byte buffer for the field readers. execute()
 * ends the last run, prepares the text if no statement is held, fills an InputMessage from the
 * bound integers, then fetches through a cursor or executes directly into m_row. The prepared
 * statement and the bindings survive close() and serve the next execute(), until setSql() drops
 * both.
 */
#include "Query.h"

#include "Database.h"
#include "FbError.h"
#include "InputMessage.h"
#include "SqlTokenizer.h"
#include "Transaction.h"

#include <cstring>
#include <string>

using namespace Firebird;

namespace {

// Expects the type with its nullable bit already masked off; SQL_LONG | 1 would not match.
bool isIntegralType(unsigned type)
{
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}

} // namespace

Query::Query(Transaction& transaction)
    : m_transaction(transaction)
{
}

Query::~Query()
{
    releaseQuietly();
}

// Copies the text between markers unchanged and puts '?' for each marker. "a = :x and b = :x"
// gives "a = ? and b = ?", so a repeated name takes two positions, 0 and 1.
QByteArray Query::positionalText(const QByteArray& sql)
{
    QByteArray out;
    out.reserve(sql.size());
    SqlTokenizer tokens(QByteArrayView(sql.constData(), sql.size()));
    const char* copied = sql.constData();
    SqlToken token;
    SqlToken name;
    while (tokens.next(token)) {
        // ":name" outside strings and comments: the colon right before a word.
        if (token.type != SqlTokenType::Other || token.text != ":" || !tokens.peekCode(name)
            || name.type != SqlTokenType::Word || name.begin() != token.end())
            continue;
        tokens.next(name);
        out.append(copied, token.begin() - copied);
        out.append('?');
        copied = name.end();
    }
    out.append(copied, sql.constData() + sql.size() - copied);
    return out;
}

void Query::setSql(const QByteArray& sql)
{
    // Dropping the old statement makes the next execute() prepare the new text, as it prepares
    // only when none is held.
    releaseQuietly();
    m_sql = sql;
    m_params.clear();
}

void Query::setParamInt(int index, int32_t value)
{
    if (index < 0)
        throw FbError(FbError::Kind::Usage, "negative parameter index");
    m_params[index] = value;
}

// Works in locals and moves them into the members only after the last check, so a failed prepare
// leaves no statement behind and the next execute() tries again.
void Query::prepare()
{
    FbClient& client = m_transaction.database().client();
    IAttachment* attachment = m_transaction.database().attachment();
    FbClient::Status status(client);
    const QByteArray text = positionalText(m_sql);

    FbRef<IStatement> statement(attachment->prepare(&status, m_transaction.handle(),
                                                    static_cast<unsigned>(text.size()), text.constData(),
                                                    SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
    client.check(status);

    // Integral columns are fetched as 64-bit integers whatever their width; the rest as described.
    FbRef<IMessageMetadata> described(statement->getOutputMetadata(&status));
    client.check(status);
    const unsigned count = described->getCount(&status);
    client.check(status);
    FbRef<IMetadataBuilder> builder(described->getBuilder(&status));
    client.check(status);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = described->getType(&status, i) & ~1u;
        client.check(status);
        if (isIntegralType(type)) {
            builder->setType(&status, i, SQL_INT64 | 1);
            client.check(status);
            builder->setLength(&status, i, sizeof(int64_t));
            client.check(status);
            // Scale 0 asks for whole numbers: 12.34 in a NUMERIC(9,2) column arrives as 12, not as
            // 1234.
            builder->setScale(&status, i, 0);
            client.check(status);
        }
    }
    FbRef<IMessageMetadata> output(builder->getMetadata(&status));
    client.check(status);

    std::vector<Field> fields;
    for (unsigned i = 0; i < count; ++i) {
        Field f{};
        f.offset = output->getOffset(&status, i);
        client.check(status);
        f.nullOffset = output->getNullOffset(&status, i);
        client.check(status);
        // Read after the rewrite above, so SQL_INT64 here stands for SMALLINT and INTEGER columns
        // as well.
        f.integral = (output->getType(&status, i) & ~1u) == SQL_INT64;
        client.check(status);
        fields.push_back(f);
    }
    const unsigned length = output->getMessageLength(&status);
    client.check(status);

    m_statement = std::move(statement);
    m_output = std::move(output);
    m_fields = std::move(fields);
    // The extra byte keeps the buffer non-empty, and its pointer usable, when the statement has no
    // output and length is 0.
    m_row.assign(length + 1, 0);
}

void Query::execute()
{
    if (!m_transaction.active())
        throw FbError(FbError::Kind::Usage, "no active transaction to run the query in");
    // Ends the previous run's cursor and clears m_hasRow, so a failure further down leaves no old
    // row readable.
    close();
    if (!m_statement)
        prepare();

    FbClient& client = m_transaction.database().client();
    FbClient::Status status(client);

    // Input: bound parameters as nullable 32-bit integers, the others NULL in their own type.
    InputMessage input(client, m_statement.get());
    // All declarations come before build(), which fixes the layout. With two markers, indexes 0
    // and 1 pass and a bound 2 throws.
    for (const auto& entry : m_params) {
        const auto index = static_cast<unsigned>(entry.first);
        if (index >= input.count())
            throw FbError(FbError::Kind::Usage, "parameter " + std::to_string(index) + " is not in the statement");
        input.declareInt32(index);
    }
    input.build();
    for (unsigned i = 0; i < input.count(); ++i) {
        const auto bound = m_params.find(static_cast<int>(i));
        if (bound == m_params.end())
            input.setNull(i);
        else
            input.setInt32(i, bound->second);
    }

    const unsigned flags = m_statement->getFlags(&status);
    client.check(status);
    std::fill(m_row.begin(), m_row.end(), 0);
    if (flags & IStatement::FLAG_HAS_CURSOR) {
        FbRef<IResultSet> cursor(m_statement->openCursor(&status, m_transaction.handle(), input.metadata(),
                                                         input.buffer(), m_output.get(), 0));
        client.check(status);
        // Only one row is fetched; on an empty result the call succeeds without RESULT_OK, and
        // m_hasRow becomes false.
        const int fetched = cursor->fetchNext(&status, m_row.data());
        client.check(status);
        m_cursor = std::move(cursor);
        m_hasRow = fetched == IStatus::RESULT_OK;
    } else {
        m_statement->execute(&status, m_transaction.handle(), input.metadata(), input.buffer(), m_output.get(),
                             m_row.data());
        client.check(status);
        // Without a cursor, output columns mean a single row was written straight to m_row, as
        // EXECUTE PROCEDURE does; with no columns there is nothing to read.
        m_hasRow = !m_fields.empty();
    }
}

bool Query::fieldIsNull(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size())
        throw FbError(FbError::Kind::Usage, "field " + std::to_string(index) + " is not in the result");
    if (!m_hasRow)
        return true;
    int16_t nullFlag = 0;
    std::memcpy(&nullFlag, m_row.data() + m_fields[static_cast<size_t>(index)].nullOffset, sizeof nullFlag);
    return nullFlag != 0;
}

int32_t Query::fieldAsInt(int index) const
{
    // Also checks the range, and reports a missing row as NULL, so past this point the index and
    // the row are valid.
    if (fieldIsNull(index))
        throw FbError(FbError::Kind::Usage, "field " + std::to_string(index) + " is NULL");
    const Field& f = m_fields[static_cast<size_t>(index)];
    if (!f.integral)
        throw FbError(FbError::Kind::Usage, "field " + std::to_string(index) + " is not an integer");
    int64_t value = 0;
    std::memcpy(&value, m_row.data() + f.offset, sizeof value);
    if (value < INT32_MIN || value > INT32_MAX)
        throw FbError(FbError::Kind::Usage, "field " + std::to_string(index) + " does not fit in 32 bits");
    return static_cast<int32_t>(value);
}

void Query::close()
{
    // Cleared first, so the row is unreadable even when ending the cursor throws.
    m_hasRow = false;
    if (m_cursor)
        m_transaction.database().client().finish(
            m_cursor, [](IResultSet* cursor, FbClient::Status* status) { cursor->close(status); });
}

void Query::free()
{
    close();
    m_output.reset();
    m_fields.clear();
    if (m_statement)
        m_transaction.database().client().finish(
            m_statement, [](IStatement* statement, FbClient::Status* status) { statement->free(status); });
}

void Query::releaseQuietly() noexcept
{
    try {
        // Reached from the destructor, so a failure must not escape; without a connection no
        // server call is tried.
        if (m_transaction.database().connected())
            free();
    } catch (const std::exception&) {
    }
    // Whatever the server could not be told, the references still go.
    m_cursor.reset();
    m_statement.reset();
    m_output.reset();
    m_fields.clear();
    m_hasRow = false;
}
