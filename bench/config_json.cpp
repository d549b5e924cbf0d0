// Loading and saving the whole configuration document with 50 profiles, as the preferences store does.
#include "models/config.h"

#include <benchmark/benchmark.h>

namespace {
using namespace vesk;
using namespace vesk::models;

// Builds the input for both benchmarks: 50 profiles with 10 group choices and 20 rules each, plus
// 20 hosts. The values set here are constants or follow from the loop index, which keeps runs
// comparable.
Config makeConfig()
{
    Config c;
    for (int i = 0; i < 50; ++i) {
        // The token is one letter repeated 32 times, cycling through the alphabet: profile 27 gets
        // "b" because 27 % 26 is 1.
        Profile p = Profile::normal(QStringLiteral("https://sub%1.example.org/api/v1/client/subscribe?token=%2")
                                        .arg(i)
                                        .arg(QString(32, QLatin1Char('a' + i % 26))),
                                    1700000000000 + i);
        p.label = QStringLiteral("Profile %1").arg(i);
        p.lastUpdateDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
        // The cast to qint64 must come before the shift, since a 32-bit int would already overflow
        // at 2 << 30.
        p.subscriptionInfo = SubscriptionInfo{qint64(i) << 30, qint64(i) << 32, qint64(200) << 30, 1800000000};
        for (int g = 0; g < 10; ++g)
            p.selectedMap.insert(QStringLiteral("Group %1").arg(g), QStringLiteral("Node %1").arg(g * 7));
        p.unfoldSet = {QStringLiteral("Group 1"), QStringLiteral("Group 2")};
        p.overrideData.enable = true;
        for (int r = 0; r < 20; ++r)
            p.overrideData.rule.addedRules.push_back(
                Rule::fromLine(QStringLiteral("DOMAIN-SUFFIX,site%1.example,DIRECT").arg(r)));
        c.profiles.push_back(p);
    }
    c.currentProfileId = c.profiles.front().id;
    for (int i = 0; i < 20; ++i)
        c.patchClashConfig.hosts.insert(QStringLiteral("host%1.lan").arg(i), QStringLiteral("10.0.0.%1").arg(i));
    return c;
}

void BM_SaveConfig(benchmark::State &state)
{
    // Built before the loop, so the timing covers only the conversion to JSON and the dump.
    const Config c = makeConfig();
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray text = json::dump(c.toJson());
        bytes = size_t(text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMicrosecond);

void BM_LoadConfig(benchmark::State &state)
{
    const QByteArray text = json::dump(makeConfig().toJson());
    for (auto _ : state) {
        // Parsing belongs in the loop: the conversion consumes the document by move, so each pass
        // needs a fresh one, and its cost is part of loading.
        auto doc = json::parse(QByteArrayView(text));
        auto config = Config::compatibleFromJson(std::move(*doc));
        if (!config)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(config->profiles.size());
    }
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

} // namespace
