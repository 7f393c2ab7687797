// Inserts rows like those of `scripts/bench run` (an integer key, two strings with accents, a
// NUMERIC(12,2)) into ARTICLES through one EXECUTE BLOCK of BLOCK inserts whose parameters are
// declared with the columns' own types, prepared once and run with each group's values in
// binary, in one transaction: the fastest a client sends such rows through SQL.
//   bench_paramblock CONNECTION USER PASSWORD ROWS [BLOCK]
// Prints the seconds from the prepare to the commit's end, then the commit's own.
#include "Database.h"
#include "FbError.h"
#include "Transaction.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

using namespace Firebird;

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_paramblock CONNECTION USER PASSWORD ROWS [BLOCK]\n");
        return 2;
    }
    const int rows = std::atoi(argv[4]);
    const int block = argc > 5 ? std::atoi(argv[5]) : 200;
    try {
        Database db;
        db.setDBName(QString::fromLocal8Bit(argv[1]));
        db.setLibraryName(QStringLiteral("libfbclient.so.2"));
        db.setParams({QString::fromLocal8Bit(argv[2]), argv[3], QStringLiteral("ISO8859_1")});
        db.open();
        Transaction& tr = db.defaultTransaction();
        tr.start();

        // Started after the connection and the start of the transaction, so neither is in the
        // printed seconds.
        QElapsedTimer timer;
        timer.start();
        // Builds and prepares a block of count inserts. The row number ends each parameter name,
        // which keeps the names distinct, and the order of declaration fixes the field numbers
        // that run() uses: row i has its integer at 4 * i, its code at 4 * i + 1, its label at 4 *
        // i + 2 and its price at 4 * i + 3. The caller releases the statement.
        const auto prepare = [&](int count) {
            QByteArray text = "EXECUTE BLOCK (";
            QByteArray body;
            for (int i = 0; i < count; ++i) {
                const QByteArray n = QByteArray::number(i);
                text += QByteArray(i ? ", " : "") + "I" + n + " INTEGER = ?, C" + n + " VARCHAR(20) = ?, L" + n
                        + " VARCHAR(80) = ?, P" + n + " NUMERIC(12,2) = ?";
                body += "INSERT INTO ARTICLES (ART_ID, ART_CODE, ART_LIBELLE, ART_PRIX) VALUES (:I" + n + ", :C" + n
                        + ", :L" + n + ", :P" + n + ");\n";
            }
            text += ") AS BEGIN\n" + body + "END";
            FbClient::Status status(db.client());
            IStatement* statement = db.attachment()->prepare(&status, tr.handle(), unsigned(text.size()),
                                                             text.constData(), SQL_DIALECT_V6, 0);
            db.client().check(status);
            return statement;
        };
        // Fills one message with count rows numbered from first, then executes the block once. The
        // count must be the one the statement was prepared with, as the fields reach 4 * count -
        // 1.
        const auto run = [&](IStatement* statement, int first, int count) {
            FbClient::Status status(db.client());
            IMessageMetadata* meta = statement->getInputMetadata(&status);
            db.client().check(status);
            std::vector<unsigned char> buffer(meta->getMessageLength(&status));
            for (int i = 0; i < count; ++i) {
                const int id = first + i;
                char code[16];
                std::snprintf(code, sizeof code, "A%07d", id);
                // These are ISO 8859-1 bytes, the character set the connection asks for. The
                // literal is cut after \xE9 because the e that follows is a hexadecimal digit and
                // would be read as part of the escape.
                const QByteArray label = "Cr\xE8me br\xFBl\xE9" "e n\xB0 " + QByteArray::number(id) + ", l'originale";
                // NUMERIC(12,2) travels as a 64-bit count of hundredths: id 1234 gives 237 * 100 +
                // 34 = 23734, that is 237.34.
                const int64_t price = int64_t(id % 997) * 100 + id % 100;
                const int32_t key = id;
                const auto field = [&](int f) { return std::pair(meta->getOffset(&status, unsigned(f)),
                                                                 meta->getNullOffset(&status, unsigned(f))); };
                // A VARCHAR in the message is a two-byte length followed by its bytes, and a zero
                // null indicator means a value is there. The length is not compared with the
                // declared size here, so a longer label needs a wider declaration in prepare().
                const auto text = [&](int f, const QByteArray& value) {
                    const auto [offset, nullOffset] = field(f);
                    const uint16_t length = uint16_t(value.size());
                    std::memcpy(buffer.data() + offset, &length, 2);
                    std::memcpy(buffer.data() + offset + 2, value.constData(), length);
                    std::memset(buffer.data() + nullOffset, 0, 2);
                };
                auto [offset, nullOffset] = field(4 * i);
                std::memcpy(buffer.data() + offset, &key, 4);
                std::memset(buffer.data() + nullOffset, 0, 2);
                text(4 * i + 1, QByteArray(code));
                text(4 * i + 2, label);
                std::tie(offset, nullOffset) = field(4 * i + 3);
                std::memcpy(buffer.data() + offset, &price, 8);
                std::memset(buffer.data() + nullOffset, 0, 2);
            }
            statement->execute(&status, tr.handle(), meta, buffer.data(), nullptr, nullptr);
            db.client().check(status);
            meta->release();
        };
        // One prepared statement serves all the full groups. With 450 rows and blocks of 200, it
        // runs from rows 1 and 201, and the last 50 rows, from 401, get a statement of their own,
        // since the number of parameters is fixed when a block is prepared.
        IStatement* full = prepare(block);
        int done = 0;
        while (rows - done >= block) {
            run(full, done + 1, block);
            done += block;
        }
        full->release();
        if (done < rows) {
            IStatement* tail = prepare(rows - done);
            run(tail, done + 1, rows - done);
            tail->release();
        }
        // Read before the commit so that its share can be printed apart; the first figure printed
        // includes it.
        const qint64 beforeCommit = timer.nsecsElapsed();
        tr.commit();
        const qint64 total = timer.nsecsElapsed();
        std::printf("%.2f %.2f\n", double(total) / 1e9, double(total - beforeCommit) / 1e9);
        db.close();
    } catch (const FbError& e) {
        std::fprintf(stderr, "bench_paramblock: %s\n", e.what());
        return 1;
    }
    return 0;
}
