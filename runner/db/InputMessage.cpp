/*
 * Lays out the parameters of a prepared statement in one byte buffer and writes their values
 * there. The constructor reads the described input and takes a builder from it; the declare calls
 * change types in that builder; build() turns it into the final metadata, records where values and
 * NULL flags sit, and drops the builder. Declaring therefore comes before build() and setting
 * values after it, with indexes below count().
 */
#include "InputMessage.h"

#include "FbClient.h"
#include "FbError.h"

#include <cstring>
#include <string>

using namespace Firebird;

InputMessage::InputMessage(FbClient& client, IStatement* statement)
    : m_client(&client)
{
    FbClient::Status status(client);
    m_described.reset(statement->getInputMetadata(&status));
    client.check(status);
    m_count = m_described->getCount(&status);
    client.check(status);
    m_slots.resize(m_count);
    if (m_count > 0) {
        // Without parameters no builder exists, so the declare calls need an index below m_count.
        m_builder.reset(m_described->getBuilder(&status));
        client.check(status);
    }
}

void InputMessage::declare(unsigned index, unsigned type, unsigned length)
{
    FbClient::Status status(*m_client);
    m_builder->setType(&status, index, type);
    m_client->check(status);
    m_builder->setLength(&status, index, length);
    m_client->check(status);
    // setText() checks against this; a slot not declared keeps 0 and so refuses all but empty
    // text.
    m_slots[index].capacity = length;
}

void InputMessage::declareInt32(unsigned index)
{
    declare(index, SQL_LONG | 1, sizeof(int32_t));
    FbClient::Status status(*m_client);
    // Clears the described scale: with a NUMERIC(9,2) parameter's scale of -2 kept, the value 5
    // would be sent as 0.05.
    m_builder->setScale(&status, index, 0);
    m_client->check(status);
}

void InputMessage::declareInt64(unsigned index)
{
    declare(index, SQL_INT64 | 1, sizeof(int64_t));
    FbClient::Status status(*m_client);
    m_builder->setScale(&status, index, 0);
    m_client->check(status);
}

void InputMessage::declareText(unsigned index, unsigned capacity)
{
    declare(index, SQL_VARYING | 1, capacity);
}

void InputMessage::declareLiteral(unsigned index, unsigned capacity)
{
    FbClient::Status status(*m_client);
    // The low bit only marks the type as nullable; it is masked off so that the comparison sees
    // the bare type.
    const unsigned type = m_described->getType(&status, index) & ~1u;
    m_client->check(status);
    if (type != SQL_TEXT && type != SQL_VARYING) {
        m_builder->setCharSet(&status, index, 0);
        m_client->check(status);
    }
    declare(index, SQL_VARYING | 1, capacity);
    m_builder->setScale(&status, index, 0);
    m_client->check(status);
}

void InputMessage::build()
{
    if (m_count == 0) {
        m_described.reset();
        return;
    }
    FbClient::Status status(*m_client);
    m_metadata.reset(m_builder->getMetadata(&status));
    m_client->check(status);
    for (unsigned i = 0; i < m_count; ++i) {
        // Offsets are read from the final metadata, since declared types and lengths move what
        // follows them.
        m_slots[i].offset = m_metadata->getOffset(&status, i);
        m_client->check(status);
        m_slots[i].nullOffset = m_metadata->getNullOffset(&status, i);
        m_client->check(status);
    }
    const unsigned length = m_metadata->getMessageLength(&status);
    m_client->check(status);
    m_buffer.assign(length, 0);
    m_builder.reset();
    m_described.reset();
}

void InputMessage::setNullFlag(unsigned index, bool null)
{
    const int16_t flag = null ? -1 : 0;
    std::memcpy(m_buffer.data() + m_slots[index].nullOffset, &flag, sizeof flag);
}

void InputMessage::put(unsigned index, const void* bytes, size_t size, unsigned at)
{
    std::memcpy(m_buffer.data() + m_slots[index].offset + at, bytes, size);
}

void InputMessage::setNull(unsigned index)
{
    setNullFlag(index, true);
}

void InputMessage::setInt32(unsigned index, int32_t value)
{
    setNullFlag(index, false);
    put(index, &value, sizeof value);
}

void InputMessage::setInt64(unsigned index, int64_t value)
{
    setNullFlag(index, false);
    put(index, &value, sizeof value);
}

void InputMessage::setText(unsigned index, const QByteArray& text)
{
    if (text.size() > qsizetype(m_slots[index].capacity))
        throw FbError(FbError::Kind::Usage, "parameter " + std::to_string(index) + " is longer than its capacity");
    setNullFlag(index, false);
    // A VARCHAR: its length in two bytes, then its bytes.
    const auto length = static_cast<uint16_t>(text.size());
    put(index, &length, sizeof length);
    // Starts two bytes in, past the length: "abc" puts 3 at the slot's offset and its letters from
    // offset + 2.
    put(index, text.constData(), size_t(text.size()), sizeof length);
}
