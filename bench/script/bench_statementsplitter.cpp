// Splitting speed on an import-sized script: about 10 MB of single-row INSERTs with
// accented Windows-1252 strings, doubled quotes, comments and CR LF line ends.
#include "StatementSplitter.h"

#include <benchmark/benchmark.h>

namespace {

// Whole rows are added until the target is reached, so the script ends less than one row past it;
// the 256 spare bytes hold that last row without a reallocation.
QByteArray makeInsertScript(qsizetype targetBytes)
{
    QByteArray script;
    script.reserve(targetBytes + 256);
    script += "/* import des articles */\r\nSET NAMES ISO8859_1;\r\n";
    for (int i = 0; script.size() < targetBytes; ++i) {
        script += "INSERT INTO ARTICLE (ID, CODE, LIBELLE, PRIX, REMARQUE) VALUES (";
        script += QByteArray::number(i);
        script += ", 'ART";
        script += QByteArray::number(i);
        // The doubled quote and the semicolon are inside the string: a splitter that stopped at
        // either would cut the row in two.
        script += "', 'Caf\xe9 cr\xe8me \xe0 l''ancienne; lot ";
        script += QByteArray::number(i % 97);
        script += "', ";
        script += QByteArray::number(i % 1000);
        // Here the -- is text within a string, whereas the one after the final semicolon starts a
        // real comment.
        script += ".50, 'd\xe9j\xe0 livr\xe9 -- \"note\"'); -- ligne\r\n";
    }
    return script;
}

void BM_SplitInsertScript(benchmark::State& state)
{
    const QByteArray script = makeInsertScript(10 * 1000 * 1000);
    qsizetype statements = 0;
    for (auto _ : state) {
        StatementSplitter splitter(script);
        Statement s;
        // Reset on each pass, so the counter gives the statements of one script and not the sum
        // over the iterations.
        statements = 0;
        while (splitter.next(s)) {
            benchmark::DoNotOptimize(s.text.constData());
            ++statements;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    state.counters["statements"] = double(statements);
}
BENCHMARK(BM_SplitInsertScript)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
