/*
 * Takes one statement from prepare to free in a single call and keeps nothing between calls. run()
 * declares the parameters by the values it was given, then follows one of two paths: a statement
 * with a cursor is opened and its first row fetched, while another is executed with the row buffer
 * as its output. On both paths fieldText() turns the fields of that buffer into text, using the
 * layout given by the output metadata.
 */
#include "TextStatement.h"

#include "Database.h"
#include "FbError.h"
#include "InputMessage.h"
#include "Transaction.h"

#include <cstring>
#include <string>

using namespace Firebird;

namespace {

// A NULL field comes back as a null QByteArray, an empty VARCHAR as an empty one that is not null.
// isEmpty() is true for both, so a caller that must tell them apart needs isNull().
QByteArray fieldText(IMessageMetadata* meta, FbClient::Status& status, const FbClient& client,
                     const unsigned char* row, unsigned i)
{
    const unsigned offset = meta->getOffset(&status, i);
    client.check(status);
    const unsigned nullOffset = meta->getNullOffset(&status, i);
    client.check(status);
    int16_t nullFlag = 0;
    // Values are copied out with memcpy because the row is plain bytes: reading through a cast
    // pointer could break the alignment and aliasing rules.
    std::memcpy(&nullFlag, row + nullOffset, sizeof nullFlag);
    if (nullFlag)
        return {};
    const unsigned type = meta->getType(&status, i) & ~1u;
    client.check(status);
    const unsigned length = meta->getLength(&status, i);
    client.check(status);
    switch (type) {
    case SQL_VARYING: {
        uint16_t size = 0;
        std::memcpy(&size, row + offset, sizeof size);
        // A VARCHAR starts with its length in 2 bytes. For abc in a VARCHAR(10) the size is 3 and
        // the text begins at offset + 2; the bytes behind it are not part of the value.
        return QByteArray(reinterpret_cast<const char*>(row + offset + 2), size);
    }
    case SQL_TEXT: {
        // A CHAR arrives padded to its full length: ab in a single-byte CHAR(5) is ab and three
        // blanks, and gives ab. Blanks stored on purpose at the end are dropped too.
        QByteArray text(reinterpret_cast<const char*>(row + offset), qsizetype(length));
        while (text.endsWith(' '))
            text.chop(1);
        return text;
    }
    case SQL_SHORT: {
        int16_t v = 0;
        std::memcpy(&v, row + offset, sizeof v);
        return QByteArray::number(v);
    }
    case SQL_LONG: {
        int32_t v = 0;
        std::memcpy(&v, row + offset, sizeof v);
        return QByteArray::number(v);
    }
    case SQL_INT64: {
        int64_t v = 0;
        std::memcpy(&v, row + offset, sizeof v);
        return QByteArray::number(qlonglong(v));
    }
    default:
        // The row is refused as a whole: one column of another type, such as a date or a double,
        // makes run() throw even when the other columns could be read.
        throw FbError(FbError::Kind::Usage, "column " + std::to_string(i) + " is neither text nor an integer");
    }
}

} // namespace

std::optional<QList<QByteArray>> TextStatement::run(Transaction& transaction, const QByteArray& sql,
                                                    const std::vector<Value>& parameters)
{
    if (!transaction.active())
        throw FbError(FbError::Kind::Usage, "no active transaction to run the statement in");
    FbClient& client = transaction.database().client();
    IAttachment* attachment = transaction.database().attachment();
    FbClient::Status status(client);

    FbRef<IStatement> statement(attachment->prepare(&status, transaction.handle(), static_cast<unsigned>(sql.size()),
                                                    sql.constData(), SQL_DIALECT_V6,
                                                    IStatement::PREPARE_PREFETCH_METADATA));
    client.check(status);

    // Input: each parameter as its own type (text as VARCHAR of its length, integers as BIGINT).
    InputMessage input(client, statement.get());
    if (input.count() != parameters.size())
        throw FbError(FbError::Kind::Usage, "the statement takes " + std::to_string(input.count()) + " parameters");
    for (unsigned i = 0; i < input.count(); ++i) {
        // The declared length is at least 1: an empty text gives 1, a text of 12 bytes gives 12.
        if (const auto* text = std::get_if<QByteArray>(&parameters[i]))
            input.declareText(i, static_cast<unsigned>(std::max<qsizetype>(text->size(), 1)));
        else
            input.declareInt64(i);
    }
    // All types are declared before build() and the values are set after it, hence the two loops
    // over the parameters.
    input.build();
    for (unsigned i = 0; i < input.count(); ++i) {
        if (const auto* text = std::get_if<QByteArray>(&parameters[i]))
            input.setText(i, *text);
        else
            input.setInt64(i, std::get<int64_t>(parameters[i]));
    }

    FbRef<IMessageMetadata> output(statement->getOutputMetadata(&status));
    client.check(status);
    const unsigned fields = output->getCount(&status);
    client.check(status);
    // The extra byte keeps the buffer from being empty when the statement has no output columns
    // and the message length is 0.
    std::vector<unsigned char> row(output->getMessageLength(&status) + 1, 0);
    client.check(status);
    const unsigned flags = statement->getFlags(&status);
    client.check(status);

    std::optional<QList<QByteArray>> result;
    bool hasRow = false;
    if (flags & IStatement::FLAG_HAS_CURSOR) {
        FbRef<IResultSet> cursor(statement->openCursor(&status, transaction.handle(), input.metadata(),
                                                       input.buffer(), output.get(), 0));
        client.check(status);
        // An error also makes this comparison false, so hasRow means "no row" only once the check
        // below has passed.
        hasRow = cursor->fetchNext(&status, row.data()) == IStatus::RESULT_OK;
        client.check(status);
        if (hasRow) {
            QList<QByteArray> values;
            for (unsigned i = 0; i < fields; ++i)
                values << fieldText(output.get(), status, client, row.data(), i);
            result = values;
        }
        // The cursor is closed after one fetch, so further rows are never read.
        client.finish(cursor, [](IResultSet* c, FbClient::Status* s) { c->close(s); });
    } else {
        statement->execute(&status, transaction.handle(), input.metadata(), input.buffer(), output.get(),
                           row.data());
        client.check(status);
        // Without a cursor, output columns mean a single row, as with EXECUTE PROCEDURE. A plain
        // UPDATE has none, and the result stays empty.
        if (fields > 0) {
            QList<QByteArray> values;
            for (unsigned i = 0; i < fields; ++i)
                values << fieldText(output.get(), status, client, row.data(), i);
            result = values;
        }
    }
    client.finish(statement, [](IStatement* s, FbClient::Status* st) { s->free(st); });
    return result;
}
