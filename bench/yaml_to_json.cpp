// The YAML-to-JSON conversion of a real-shaped large subscription (5,000 nodes, 50,000 rules), parse included, as
// the import and the update run it on a worker; and what the size caps leave over it: the counters give the
// document's bytes, its values and the bytes of its texts and keys beside the caps.
#include "common/yaml_to_json.h"
#include "support/brief.h"
#include "support/real_profile.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>

namespace {
using namespace vesk;

const std::string &profile()
{
    static const std::string text = bench::realShapedProfile();
    return text;
}

// Values and text bytes as the conversion counts them: every value, every key and scalar text.
void tally(const Json &value, double &values, double &bytes)
{
    values += 1;
    if (value.is_object()) {
        for (const auto &[key, item] : value.items()) {
            bytes += double(key.size());
            tally(item, values, bytes);
        }
    } else if (value.is_array()) {
        for (const Json &item : value) {
            tally(item, values, bytes);
        }
    } else if (value.is_string()) {
        bytes += double(value.get_ref<const std::string &>().size());
    }
}

void BM_YamlParseOnly(benchmark::State &state)
{
    for (auto _ : state) {
        const YAML::Node doc = YamlToJson::parse(profile());
        benchmark::DoNotOptimize(doc.size());
    }
    state.counters["yaml_bytes"] = double(profile().size());
}
BENCHMARK(BM_YamlParseOnly)->Unit(benchmark::kMillisecond)->MinTime(vesk::bench::minTime(3.0));

void BM_YamlToJsonRealShapedProfile(benchmark::State &state)
{
    double values = 0;
    double bytes = 0;
    for (auto _ : state) {
        const Json config = YamlToJson::parseAndConvert(profile());
        benchmark::DoNotOptimize(config.size());
        if (values == 0) {
            tally(config, values, bytes);
        }
    }
    state.counters["yaml_bytes"] = double(profile().size());
    state.counters["values"] = values;
    state.counters["text_bytes"] = bytes;
    state.counters["values_cap_margin"] = double(YamlToJson::kMaxValues) / values;
    state.counters["bytes_cap_margin"] = double(YamlToJson::kMaxBytes) / bytes;
}
BENCHMARK(BM_YamlToJsonRealShapedProfile)->Unit(benchmark::kMillisecond)->MinTime(vesk::bench::minTime(3.0));

// How long a document at the value cap costs before it is refused: nine levels of nine aliases.
void BM_AliasBombRefused(benchmark::State &state)
{
    std::string yaml = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 8; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) {
            yaml += (j ? ", " : "") + prev;
        }
        yaml += "]\n";
    }
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(YamlToJson::parseAndConvert(yaml));
        } catch (const ProfileTooLargeException &) {
            // Expected: the refusal is what is timed.
        }
    }
}
BENCHMARK(BM_AliasBombRefused)->Unit(benchmark::kMillisecond);

} // namespace
