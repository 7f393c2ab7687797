#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

class Transaction;

// One statement with its parameters bound by position (text or integer, never spliced into the
// text), run once in a transaction. What it returns of its first row comes back as text: text
// columns as their bytes (CHAR without its trailing blanks), integers in decimal.
class TextStatement {
public:
    using Value = std::variant<QByteArray, int64_t>;

    // Runs sql with the parameters in the transaction, which must be active. The first row's
    // fields, or nothing when the statement returned no row (or none at all). Throws FbError.
    static std::optional<QList<QByteArray>> run(Transaction& transaction, const QByteArray& sql,
                                                const std::vector<Value>& parameters = {});
};
