// A large subscription (5,000 nodes, 50,000 rules) from its file to the running configuration's text, beside
// yaml-cpp parsing the same file alone: the patching and writing should cost little next to the parse.
#include "core/clash_setup_pipeline.h"
#include "runtime/json.h"
#include "support/brief.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>

namespace {
using namespace vesk;

constexpr int kNodes = 5000;
constexpr int kRules = 50000;

// The text has no random part, so each run measures the same input. A node's name follows from its
// index alone, HK when even and JP when odd, and both group lists work it out again by that rule;
// a change in one place would leave the groups naming nodes that don't exist.
QByteArray generateProfile()
{
    std::string y;
    y.reserve(8 << 20);
    y += "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n";
    y += "dns:\n  enable: true\n  nameserver: [223.5.5.5, 119.29.29.29]\n";
    // It has to stand before the proxies: a YAML alias can only point back to an anchor already
    // defined.
    y += "x-ss: &ss {type: ss, cipher: aes-128-gcm, udp: true}\n";
    y += "proxies:\n";
    for (int i = 0; i < kNodes; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            y += "  - {<<: *ss, name: \"HK " + n + "\", server: hk" + n +
                 ".example.net, port: " + std::to_string(10000 + i) + ", password: \"p" + n + "\"}\n";
        } else {
            // Counting from 100000000000 keeps the UUID's last group at its 12 digits: node 7 gets
            // 100000000007.
            y += "  - name: \"JP " + n + "\"\n    type: vmess\n    server: jp" + n +
                 ".example.net\n    port: 443\n    uuid: 7f0c1e52-1d3a-4c55-9d44-" + std::to_string(100000000000 + i) +
                 "\n    alterId: 0\n    cipher: auto\n    tls: true\n    network: ws\n    ws-opts:\n      path: /ray\n"
                 "      headers: {Host: cdn.example.net}\n";
        }
    }
    y += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies: [Auto";
    for (int i = 0; i < kNodes; ++i) {
        y += std::string(", \"") + (i % 2 == 0 ? "HK " : "JP ") + std::to_string(i) + "\"";
    }
    y += "]\n  - {name: Auto, type: url-test, url: \"https://probe.test/204\", interval: 900, proxies: [";
    for (int i = 0; i < kNodes; ++i) {
        y += std::string(i ? ", \"" : "\"") + (i % 2 == 0 ? "HK " : "JP ") + std::to_string(i) + "\"";
    }
    y += "]}\nrules:\n";
    // One short of kRules, because the closing MATCH is the last of the 50,000; it catches
    // whatever is left and so must stay at the end.
    for (int i = 0; i < kRules - 1; ++i) {
        switch (i % 4) {
        case 0:
            y += "  - DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.com,Proxy\n";
            break;
        case 1:
            y += "  - DOMAIN-KEYWORD,kw" + std::to_string(i) + ",DIRECT\n";
            break;
        case 2:
            y += "  - IP-CIDR," + std::to_string(10 + i % 200) + "." + std::to_string(i % 250) +
                 ".0.0/16,DIRECT,"
                 "no-resolve\n";
            break;
        default:
            y += "  - DOMAIN," + std::to_string(i) + ".cdn.example.org,Auto\n";
        }
    }
    y += "  - MATCH,Proxy\n";
    return QByteArray::fromStdString(y);
}

// The folder is deleted along with this object, so the path holds only while the fixture lives.
// The file is flushed and closed as the constructor ends, before a caller can read it.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    Fixture()
    {
        path = QDir(dir.path()).filePath(QStringLiteral("big.yaml"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(generateProfile());
    }
};

Fixture &fixture()
{
    // Built on the first call and kept until the program ends, so both benchmarks read the same
    // file.
    static Fixture f;
    return f;
}

void BM_YamlCppParseFileOnly(benchmark::State &state)
{
    // The file is read and parsed the way the pipeline does it (UTF-8 text, then YAML::Load on the string), so the
    // difference between the two benchmarks is the conversion, the patching and the writing alone.
    for (auto _ : state) {
        QFile file(fixture().path);
        file.open(QIODevice::ReadOnly);
        const std::string text = QString::fromUtf8(file.readAll()).toStdString();
        const YAML::Node doc = YAML::Load(text);
        benchmark::DoNotOptimize(doc.size());
    }
    state.counters["bytes"] = double(QFileInfo(fixture().path).size());
}
BENCHMARK(BM_YamlCppParseFileOnly)->Unit(benchmark::kMillisecond)->MinTime(vesk::bench::minTime(3.0));

void BM_ProfileFileToRunningConfigText(benchmark::State &state)
{
    SetupPipelineHooks hooks;
    // The profile's id is ignored: the path is that of the generated file. The hooks below also
    // answer at once, with fixed values or their own argument.
    hooks.profilePath = [](const QString &) -> std::expected<QString, QString> { return fixture().path; };
    hooks.sharedProxyProviderPath = [](const QString &url) { return url; };
    hooks.sharedRuleProviderPath = [](const QString &url) { return url; };
    hooks.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
    hooks.selectedNodeLine = []() -> Task<std::optional<NodeLine>> { co_return std::nullopt; };
    ClashSetupPipeline pipeline(hooks);
    models::Profile profile;
    profile.id = QStringLiteral("big");
    models::Config config;
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    const models::ClashConfig settings;
    qsizetype bytes = 0;
    for (auto _ : state) {
        std::optional<QByteArray> text;
        // The closure must be a named object that outlives the wait: the coroutine reaches its
        // captures through it, and a temporary would be gone after the first suspension.
        auto build = [&]() -> Task<void> { text = json::dump(co_await pipeline.patchRawConfig(config, settings)); };
        Task<void> running = build();
        // text starts empty in each round, so filling it marks the result as ready. Until then
        // this thread runs the event loop itself, up to 5 ms a call, so that work posted to it can
        // proceed.
        while (!text) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        bytes = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.counters["out_bytes"] = double(bytes);
}
BENCHMARK(BM_ProfileFileToRunningConfigText)->Unit(benchmark::kMillisecond)->MinTime(vesk::bench::minTime(3.0));

} // namespace
