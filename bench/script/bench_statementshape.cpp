// The runner's own work on a run of INSERTs sent as blocks with parameters: reading each
// statement's shape and literals, and making the blocks of 200, on 100,000 rows like those of
// `scripts/bench run`.
#include "StatementShape.h"
#include "ParamBlock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Row 1234 gets the code 'A0001234' and the price 237.34. Inside the SQL literal the apostrophe of
// l'originale is doubled, so the parser meets an escaped quote in every row.
std::vector<QByteArray> makeInserts(int count)
{
    std::vector<QByteArray> statements;
    for (int i = 1; i <= count; ++i)
        statements.push_back("INSERT INTO ARTICLES (ART_ID, ART_CODE, ART_LIBELLE, ART_PRIX) VALUES ("
                             + QByteArray::number(i) + ", 'A" + QByteArray::number(i).rightJustified(7, '0')
                             + "', 'Cr\xe8me br\xfbl\xe9" "e n\xb0 " + QByteArray::number(i) + ", l''originale', "
                             + QByteArray::number(i % 997) + "." + QByteArray::number(i % 100).rightJustified(2, '0') + ")");
    return statements;
}

void BM_ShapesOfInserts(benchmark::State& state)
{
    // Built before the timed loop, so that making the text is not measured.
    const std::vector<QByteArray> statements = makeInserts(100000);
    for (auto _ : state) {
        for (const QByteArray& s : statements)
            benchmark::DoNotOptimize(StatementShape::parse(s));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(statements.size()));
}
BENCHMARK(BM_ShapesOfInserts)->Unit(benchmark::kMillisecond);

void BM_BlocksOfInserts(benchmark::State& state)
{
    // The shapes are parsed once beforehand: the timing covers the search for runs and the making
    // of blocks, not the parsing.
    std::vector<std::optional<StatementShape>> shapes;
    for (const QByteArray& s : makeInserts(100000))
        shapes.push_back(StatementShape::parse(s));
    for (auto _ : state) {
        std::span<const std::optional<StatementShape>> rest(shapes);
        while (!rest.empty()) {
            // The loop moves on by n, so it relies on a run of at least one statement. Runs that
            // all reach the cap of 200 make 500 blocks per pass.
            const size_t n = ParamBlock::runLength(rest, 200);
            const ParamBlock block(rest.first(n));
            benchmark::DoNotOptimize(block.text().size());
            rest = rest.subspan(n);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(shapes.size()));
}
BENCHMARK(BM_BlocksOfInserts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
