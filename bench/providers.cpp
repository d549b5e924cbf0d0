// How long one change takes to propagate through 1,000 derived providers, in a few shapes.

#include "state/provider_container.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vesk;

namespace {

constexpr int kProviders = 1000;

struct Record {
    int counter = 0;
    int unrelated = 0;
    bool operator==(const Record &) const = default;
};

// Listens to every provider given, then times one write of the source per iteration.
template <class T, class Next>
void measureWrites(benchmark::State &state, const StateProvider<T> &source,
                   const std::vector<const ProviderListenable<int> *> &listened, Next next)
{
    ProviderContainer container;
    long long sum = 0;
    std::vector<ProviderSubscription> subs;
    for (const auto *p : listened) {
        subs.push_back(container.listen(*p, [&](const int &v) { sum += v; }));
    }
    auto &controller = container.read(source.notifier());
    int value = 0;
    for (auto _ : state) {
        controller.setState(next(++value));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kProviders);
}

template <class P>
std::vector<const ProviderListenable<int> *> pointers(const std::vector<std::unique_ptr<P>> &providers)
{
    std::vector<const ProviderListenable<int> *> out;
    for (const auto &p : providers) {
        out.push_back(p.get());
    }
    return out;
}

// source -> d1 -> d2 -> ... -> d1000, one listener at the end.
void BM_Chain(benchmark::State &state)
{
    StateProvider<int> source(0);
    std::vector<std::unique_ptr<Provider<int>>> chain;
    const ProviderListenable<int> *previous = &source;
    for (int i = 0; i < kProviders; ++i) {
        chain.push_back(std::make_unique<Provider<int>>([previous](Ref &ref) { return ref.watch(*previous) + 1; }));
        previous = chain.back().get();
    }
    measureWrites(state, source, {chain.back().get()}, [](int v) { return v; });
}
BENCHMARK(BM_Chain);

// source -> 1,000 derived providers, each with its own listener.
void BM_FanOut(benchmark::State &state)
{
    StateProvider<int> source(0);
    std::vector<std::unique_ptr<Provider<int>>> derived;
    for (int i = 0; i < kProviders; ++i) {
        derived.push_back(std::make_unique<Provider<int>>([&source, i](Ref &ref) { return ref.watch(source) + i; }));
    }
    measureWrites(state, source, pointers(derived), [](int v) { return v; });
}
BENCHMARK(BM_FanOut);

// 10 layers of 100; every provider watches two of the layer above (many diamonds); the last layer is listened.
void BM_Lattice(benchmark::State &state)
{
    constexpr int width = 100;
    constexpr int depth = kProviders / width;
    StateProvider<int> source(0);
    std::vector<std::unique_ptr<Provider<int>>> nodes;
    std::vector<const ProviderListenable<int> *> above(width, &source);
    for (int layer = 0; layer < depth; ++layer) {
        std::vector<const ProviderListenable<int> *> current;
        for (int i = 0; i < width; ++i) {
            const auto *a = above[i];
            const auto *b = above[(i + 1) % width];
            nodes.push_back(
                std::make_unique<Provider<int>>([a, b](Ref &ref) { return ref.watch(*a) + ref.watch(*b); }));
            current.push_back(nodes.back().get());
        }
        above = current;
    }
    measureWrites(state, source, above, [](int v) { return v; });
}
BENCHMARK(BM_Lattice);

// 1,000 providers select one field of a record; a change of another field recomputes none of them.
void BM_SelectionFiltered(benchmark::State &state)
{
    StateProvider<Record> source(Record{});
    std::vector<std::unique_ptr<Provider<int>>> derived;
    for (int i = 0; i < kProviders; ++i) {
        derived.push_back(std::make_unique<Provider<int>>(
            [&source](Ref &ref) { return ref.watch(source.select([](const Record &r) { return r.counter; })); }));
    }
    measureWrites(state, source, pointers(derived), [](int v) { return Record{.counter = 0, .unrelated = v}; });
}
BENCHMARK(BM_SelectionFiltered);

} // namespace
