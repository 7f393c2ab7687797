#pragma once

#include "StatementShape.h"

#include <QByteArray>

#include <optional>
#include <span>
#include <vector>

// A run of statements of one shape (StatementShape) sent as one EXECUTE BLOCK whose input
// parameters take their literals:
//   EXECUTE BLOCK (A0 INTEGER = ?, A1 VARCHAR(32) CHARACTER SET ISO8859_1 = ?, ...)
//   AS BEGIN
//   INSERT INTO T (ID, V) VALUES (:A0, :A1);      -- one statement per line
//   ...
//   END
// Its text depends only on the shape, the number of statements and the parameters' types, so
// the server prepares it once and runs it with each group's values. Each parameter is declared
// with the type of the literal it replaces (a string as a VARCHAR of the connection's character
// set, long enough for the group's longest) and every value is sent as text, which the server
// reads into that type as it reads the literal: the value then reaches its column through the
// same conversion as the literal would (rounding, truncation errors, character sets, domains).
//
// The server takes an input message of at most 64 KB: a run is cut to stay within it. Its text,
// prepared once, may be longer than a block of statements' own text: the declarations come on
// top of the statements. Through the client's OO interface Firebird 3 takes texts of up to 10 MB;
// the bound below lets a batch of plain rows go as one block (a server that refuses a block
// for its size gets it halved, as a block of text).
class ParamBlock {
public:
    static constexpr qsizetype kMaxMessageBytes = 63 * 1024;
    static constexpr qsizetype kMaxTextBytes = 256 * 1024;
    // The block's line of its first statement.
    static constexpr int kFirstStatementLine = 3;

    // The number of statements from the first that make one block: the same shape, at most
    // maxStatements, within the size bounds (unless withinSizeBounds is false). 0 when the first
    // has no shape or is too big alone.
    static size_t runLength(std::span<const std::optional<StatementShape>> shapes, int maxStatements,
                            bool withinSizeBounds = true);

    // The block of these statements, all of one shape.
    explicit ParamBlock(std::span<const std::optional<StatementShape>> shapes);

    // Short, and the same for two blocks exactly when their texts are: the text around the
    // literals, the number of statements, the parameters' types.
    const QByteArray& signature() const { return m_signature; }
    QByteArray text() const;
    // For each parameter, the longest text it takes.
    std::vector<unsigned> capacities() const;
    // For each parameter, its value as text, nullptr for NULL; they point into the shapes.
    const std::vector<const QByteArray*>& values() const { return m_values; }

    // The statement (0-based) a line of the block belongs to, -1 when none.
    static qsizetype statementAtLine(int line, size_t count);

    // The type one parameter position takes over the statements of a block.
    struct Column {
        LiteralValue::Kind kind = LiteralValue::Kind::Null;
        int scale = 0;
        qsizetype longest = 0; // the longest text of the position's values

        // Takes in a value; false, and nothing changed, when its type differs from the position's.
        bool take(const LiteralValue& value);
        unsigned capacity() const;
        QByteArray declaration() const;
    };

private:
    const QList<QByteArray>* m_pieces = nullptr;
    size_t m_count = 0;
    std::vector<Column> m_columns;
    std::vector<const QByteArray*> m_values;
    QByteArray m_signature;
};
