#pragma once

#include "FbRef.h"

#include <firebird/Interface.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

class FbClient;

// The input message of a prepared statement, in two steps: each parameter's type is chosen on
// the statement's own description (a parameter not chosen keeps its described type), then
// build() lays the message out and values and NULLs are written into its buffer. A statement
// without parameters has no message: metadata() and buffer() are null.
class InputMessage {
public:
    // Reads the statement's described input. Throws FbError.
    InputMessage(FbClient& client, Firebird::IStatement* statement);
    InputMessage(InputMessage&&) = default;
    InputMessage(const InputMessage&) = delete;
    InputMessage& operator=(const InputMessage&) = delete;

    unsigned count() const { return m_count; }

    // Before build(): parameter `index` sent as a nullable INTEGER, or BIGINT. Throws FbError.
    void declareInt32(unsigned index);
    void declareInt64(unsigned index);
    // Before build(): sent as a nullable VARCHAR of `capacity` bytes, in the parameter's own
    // character set and scale. Throws FbError.
    void declareText(unsigned index, unsigned capacity);
    // Before build(): sent as a nullable VARCHAR of `capacity` bytes that the server reads into
    // the parameter's declared type as it reads a literal of that type. A string parameter keeps
    // its character set, so that its bytes reach it unconverted; any other takes NONE. Throws
    // FbError.
    void declareLiteral(unsigned index, unsigned capacity);

    // Lays the message out as declared; the buffer is zeroed, every parameter not NULL. Throws
    // FbError.
    void build();

    Firebird::IMessageMetadata* metadata() const { return m_metadata.get(); }
    unsigned char* buffer() { return m_buffer.empty() ? nullptr : m_buffer.data(); }
    unsigned length() const { return unsigned(m_buffer.size()); }

    // After build(): the parameter's value, which clears its NULL flag, or NULL. A text longer
    // than the parameter's capacity throws FbError (Kind::Usage).
    void setNull(unsigned index);
    void setInt32(unsigned index, int32_t value);
    void setInt64(unsigned index, int64_t value);
    void setText(unsigned index, const QByteArray& text);

private:
    struct Slot {
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned capacity = 0;
    };

    void declare(unsigned index, unsigned type, unsigned length);
    void setNullFlag(unsigned index, bool null);
    void put(unsigned index, const void* bytes, size_t size, unsigned at = 0);

    FbClient* m_client;
    FbRef<Firebird::IMessageMetadata> m_described;
    unsigned m_count = 0;
    FbRef<Firebird::IMetadataBuilder> m_builder;
    FbRef<Firebird::IMessageMetadata> m_metadata;
    std::vector<Slot> m_slots;
    std::vector<unsigned char> m_buffer;
};
