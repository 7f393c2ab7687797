#pragma once

#include "Statement.h"

#include <QByteArray>

#include <span>
#include <vector>

// Consecutive plain DML statements of a script gathered to reach the server as one
// EXECUTE BLOCK: one round trip and one compilation instead of one per statement.
//
// Only statements that mean exactly the same inside the block as alone may join (canJoin), and
// the batch stays within what the server accepts for one request. Measured on Firebird 3.0.11:
// - a request holds at most 256 contexts (relations, procedures, views): a single-row INSERT
//   takes one, an UPDATE or DELETE two, an INSERT with a subquery three, so 256 INSERTs pass
//   and 257 fail with "Too many Contexts"; the script runner halves a batch the server refuses
//   for its size and keeps the smaller bound for the rest of the script;
// - the statement text limit often quoted for Firebird 3 (64 KB) did not apply there (3 MB texts
//   passed); the text bound stays below 64 KB all the same, for servers that still enforce it.
class DmlBatch {
public:
    static constexpr int kMaxStatements = 200;
    static constexpr qsizetype kMaxTextBytes = 60 * 1024;

    // True for a statement that may join a batch: INSERT, UPDATE, DELETE, MERGE (UPDATE OR INSERT
    // included) ended by the terminator, without RETURNING, parameters (? or :name), ROW_COUNT
    // (a variable inside PSQL), or a ";" of its own outside strings and comments (the text of
    // a script with another terminator, that would become two statements inside the block).
    static bool canJoin(const Statement& statement);

    // The block that runs the statements in order, bytes of the script unchanged. Each statement
    // ends on a line of its own, so a line comment at its end cannot swallow the ";".
    static QByteArray blockText(std::span<const Statement> statements);

    // The statement of a block made by blockText that a line of the block's text belongs to
    // (1-based line, as the server's error reports it); -1 when the line lies outside them.
    static qsizetype statementAtLine(std::span<const Statement> statements, int line);

    // True when the statement fits in the batch as it stands.
    bool fits(const Statement& statement) const;
    void add(const Statement& statement);
    bool isEmpty() const { return m_statements.empty(); }
    // Hands the statements over and leaves the batch empty.
    std::vector<Statement> take();

    int maxStatements() const { return m_maxStatements; }
    // A lower count bound, after the server refused a batch for its size.
    void lowerMaxStatements(int count);

private:
    std::vector<Statement> m_statements;
    qsizetype m_textBytes = 0;
    int m_maxStatements = kMaxStatements;
};
