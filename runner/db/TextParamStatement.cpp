/*
 * Prepares a statement once, together with an input message that holds each parameter as text,
 * then runs it with new values written into that same message each time. A run is either
 * execute(), which blocks, or start() followed by finish(), where the server call goes through a
 * BackgroundCall and m_running marks the time between. Both ways share one message buffer, so
 * takeValues() refuses new values while m_running is set. stringLimits() stands apart: it prepares
 * a statement of its own just to read the declared sizes of its parameters.
 */
#include "TextParamStatement.h"

#include "BackgroundCall.h"
#include "Database.h"
#include "FbError.h"
#include "InputMessage.h"
#include "Transaction.h"

#include <string>

using namespace Firebird;

TextParamStatement::TextParamStatement(Transaction& transaction, const QByteArray& sql,
                                       const std::vector<unsigned>& capacities)
    : m_database(transaction.database())
{
    if (!transaction.active())
        throw FbError(FbError::Kind::Usage, "no active transaction to prepare the statement in");
    FbClient& client = m_database.client();
    FbClient::Status status(client);
    FbRef<IStatement> statement(m_database.attachment()->prepare(&status, transaction.handle(),
                                                                 static_cast<unsigned>(sql.size()), sql.constData(),
                                                                 SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
    client.check(status);
    const unsigned flags = statement->getFlags(&status);
    client.check(status);
    // Rows would need a cursor and fetching, which this class does not do, so such a statement is
    // refused here and not at its first run.
    if (flags & IStatement::FLAG_HAS_CURSOR)
        throw FbError(FbError::Kind::Usage, "a statement with parameters sent as text returns no rows");

    InputMessage input(client, statement.get());
    if (input.count() != capacities.size())
        throw FbError(FbError::Kind::Usage, "the statement has " + std::to_string(input.count()) + " parameters, not "
                                                + std::to_string(capacities.size()));
    // Every parameter as text, which the server reads as it reads a literal of the parameter's type.
    for (unsigned i = 0; i < input.count(); ++i)
        input.declareLiteral(i, capacities[i]);
    input.build();

    // The members are filled last: when something above throws, the destructor does not run and
    // only locals have to unwind.
    m_statement = std::move(statement);
    m_input.emplace(std::move(input));
}

TextParamStatement::~TextParamStatement()
{
    // The other thread may still be using the statement, the message and the status, which all go
    // with this object. The outcome of the run is not read.
    if (m_running)
        m_running->wait();
    try {
        // Freeing is a call to the server and needs a live connection; without one, only the
        // reference is dropped below.
        if (m_statement && m_database.connected())
            m_database.client().finish(m_statement,
                                       [](IStatement* statement, FbClient::Status* status) { statement->free(status); });
    } catch (const std::exception&) {
    }
    // Whatever the server could not be told, the references still go.
    m_statement.reset();
}

void TextParamStatement::takeValues(const Transaction& transaction, std::span<const QByteArray* const> values)
{
    if (m_running)
        throw FbError(FbError::Kind::Usage, "the statement is still running");
    if (!transaction.active())
        throw FbError(FbError::Kind::Usage, "no active transaction to run the statement in");
    // Checked before the loop, which indexes values by the message's own count.
    if (values.size() != m_input->count())
        throw FbError(FbError::Kind::Usage, "one value per parameter expected");
    for (unsigned i = 0; i < m_input->count(); ++i) {
        // A null pointer means NULL; a pointer to an empty array is still a text.
        if (values[i])
            m_input->setText(i, *values[i]);
        else
            m_input->setNull(i);
    }
}

void TextParamStatement::execute(Transaction& transaction, std::span<const QByteArray* const> values)
{
    takeValues(transaction, values);
    FbClient& client = m_database.client();
    FbClient::Status status(client);
    m_statement->execute(&status, transaction.handle(), m_input->metadata(), m_input->buffer(), nullptr, nullptr);
    client.check(status);
}

void TextParamStatement::start(Transaction& transaction, std::span<const QByteArray* const> values, BackgroundCall& call)
{
    takeValues(transaction, values);
    // The status and the transaction handle are members because the call outlives this function: a
    // local status would be gone before the other thread wrote to it.
    m_runStatus = std::make_unique<FbClient::Status>(m_database.client());
    m_runTransaction = transaction.handle();
    // Only the client library's call runs on the other thread, on what was made here; the
    // outcome stays in the status until finish() reads it here. A call of one pointer is kept
    // inside the std::function: nothing is allocated here to be freed there.
    call.start([this] {
        m_statement->execute(m_runStatus.get(), m_runTransaction, m_input->metadata(), m_input->buffer(), nullptr,
                             nullptr);
    });
    // Set after call.start() has returned, so a start that throws leaves no run to wait for. The
    // pointer does not own the call, which must live until finish() or the destructor has waited
    // on it.
    m_running = &call;
}

void TextParamStatement::finish()
{
    if (!m_running)
        return;
    m_running->wait();
    // The run's state is cleared before the check, so the statement can be run again even when
    // check() throws. The status moves to a local that lasts until the check is done.
    m_running = nullptr;
    m_runTransaction = nullptr;
    const std::unique_ptr<FbClient::Status> status = std::move(m_runStatus);
    m_database.client().check(*status);
}

namespace {

// Bytes a character takes at most in a character set of Firebird 3, by its number; 4 for a set
// not known here, which can only make the limit smaller.
unsigned bytesPerCharacter(unsigned charset)
{
    switch (charset) {
    case 3: return 3;                                          // UNICODE_FSS
    case 4: case 69: return 4;                                 // UTF8, GB18030
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: return 2; // SJIS, EUCJ, KSC, BIG5, GB2312, GBK, CP943C
    default: break;
    }
    // A number in neither list, such as 7, counts as 4 bytes: a field of 40 bytes is then said to
    // hold 10 characters, where a single-byte set would give 40.
    const bool singleByte = charset <= 2 || (charset >= 9 && charset <= 23) || (charset >= 34 && charset <= 40)
                            || (charset >= 45 && charset <= 55) || (charset >= 58 && charset <= 66);
    return singleByte ? 1 : 4;
}

} // namespace

std::vector<int> TextParamStatement::stringLimits(Transaction& transaction, const QByteArray& sql)
{
    if (!transaction.active())
        throw FbError(FbError::Kind::Usage, "no active transaction to prepare the statement in");
    Database& database = transaction.database();
    FbClient& client = database.client();
    FbClient::Status status(client);
    FbRef<IStatement> statement(database.attachment()->prepare(&status, transaction.handle(),
                                                               static_cast<unsigned>(sql.size()), sql.constData(),
                                                               SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
    client.check(status);
    FbRef<IMessageMetadata> described(statement->getInputMetadata(&status));
    client.check(status);
    const unsigned count = described->getCount(&status);
    client.check(status);
    std::vector<int> limits;
    for (unsigned i = 0; i < count; ++i) {
        // The low bit of an SQL type code marks a nullable value and is masked off: 449 becomes
        // 448, which is SQL_VARYING.
        const unsigned type = described->getType(&status, i) & ~1u;
        client.check(status);
        if (type != SQL_TEXT && type != SQL_VARYING) {
            // The placeholder keeps the result in step with the parameters, one entry for each.
            limits.push_back(-1);
            continue;
        }
        const unsigned length = described->getLength(&status, i);
        client.check(status);
        const unsigned charset = described->getCharSet(&status, i);
        client.check(status);
        // The length is in bytes, and the low byte of the charset value is the character set, the
        // rest being the collation. A VARCHAR(20) in UTF8 has length 80, and 80 / 4 gives 20.
        limits.push_back(int(length / bytesPerCharacter(charset & 0xFF)));
    }
    client.finish(statement, [](IStatement* s, FbClient::Status* st) { s->free(st); });
    return limits;
}
