// The article converters on bodies built to make a pattern scan to the end of the text from every opener that is
// never closed: containers without a line break, links and images that never close their bracket or parenthesis,
// and a style attribute full of gradients that never close.
// Goal: a 64 KB body of any of them in well under a tenth of a second, growing about linearly with its size.
#include "account/features/docs/utils/article_html.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString repeated(const char *unit, qsizetype size)
{
    const QString piece = QString::fromLatin1(unit);
    QString body;
    body.reserve(size + piece.size());
    while (body.size() < size) {
        body += piece;
    }
    return body;
}

const char *const hostileUnits[] = {":::a", ":::a b", "[", "![", "[a](", "![a]("};

void hostileDocument(benchmark::State &state)
{
    const QString body = repeated(hostileUnits[state.range(0)], state.range(1));
    state.SetLabel(hostileUnits[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::account::articleToHtmlDocument(body, false));
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(hostileDocument)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {16 << 10, 64 << 10}})
    ->Unit(benchmark::kMillisecond);

void hostileFragment(benchmark::State &state)
{
    const QString body = repeated(hostileUnits[state.range(0)], 64 << 10);
    state.SetLabel(hostileUnits[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::account::articleToHtmlFragment(body));
    }
}
BENCHMARK(hostileFragment)->DenseRange(0, 5, 1)->Unit(benchmark::kMillisecond);

// One element whose style opens gradients that never close nor name a colour: the fragment's style rewrite.
const char *const hostileStyleUnits[] = {"background:linear-gradient(", "background:radial-gradient(a"};

void hostileStyle(benchmark::State &state)
{
    const QString body = QStringLiteral("<span style=\"") +
                         repeated(hostileStyleUnits[state.range(0)], state.range(1)) + QStringLiteral("\">x</span>");
    state.SetLabel(hostileStyleUnits[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::account::articleToHtmlFragment(body));
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(hostileStyle)->ArgsProduct({{0, 1}, {16 << 10, 64 << 10}})->Unit(benchmark::kMillisecond);

// A real-shaped article of the same size, for comparison.
void ordinaryDocument(benchmark::State &state)
{
    const QString body = repeated("## Part\nSome *text* with [a link](https://a.example/x) and `code`.\n\n"
                                  ":::tip Note\nA tip.\n:::\n![pic](https://a.example/p.png)\n",
                                  64 << 10);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::account::articleToHtmlDocument(body, false));
    }
}
BENCHMARK(ordinaryDocument)->Unit(benchmark::kMillisecond);

} // namespace
