// A profile as a subscription serves it: YAML text, turned into the configuration map, then the checks a profile and
// its rules go through before the core sees them.

#include "common/yaml_to_json.h"
#include "core/clash_setup_pipeline.h"
#include "core/profile_sanity.h"
#include "core/rule_sanitizer.h"
#include "runtime/exceptions.h"

#include <QString>
#include <QStringList>

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

QStringList ruleLines(const vesk::Json &config)
{
    QStringList lines;
    const auto it = config.find("rules");
    if (it == config.end() || !it->is_array())
        return lines;
    for (const auto &rule : *it) {
        if (rule.is_string())
            lines.append(QString::fromStdString(rule.get<std::string>()));
    }
    return lines;
}

vesk::rules::NameSet keysOf(const vesk::Json &config, const char *key)
{
    vesk::rules::NameSet names;
    const auto it = config.find(key);
    if (it != config.end() && it->is_object()) {
        for (const auto &[name, value] : it->items())
            names.insert(QString::fromStdString(name));
    }
    return names;
}

void checkProfile(vesk::Json config)
{
    using namespace vesk;
    (void)rawConfigHasRealNodes(config);
    const QStringList rules = ruleLines(config);
    const auto targets = rules::collectRoutingTargets(config);
    const auto ruleSets = keysOf(config, "rule-providers");
    const auto subRules = keysOf(config, "sub-rules");
    (void)rules::sanitizeCustomRules(
        rules, targets, [](const QString &, const QString &) {}, ruleSets, subRules);
    ClashSetupPipeline::clampHealthCheckInterval(config);
    ClashSetupPipeline::applyIpVersionPreference(config);
    // The user's own rules are checked against the profile they go into; the profile's rules stand in for them.
    ClashSetupPipeline::injectCustomRules(config, rules);
    // The running configuration is written the way the client writes it, invalid UTF-8 replaced.
    (void)vesk::json::dump(config);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Where the parser's events build the profile, the tree converts it too, to the same value byte for byte and type
    // for type.
    if (const auto events = vesk::YamlToJson::convertFromEvents(bytes)) {
        vesk::Json tree;
        try {
            tree = vesk::YamlToJson::convert(vesk::YamlToJson::parse(bytes));
        } catch (const vesk::FormatException &) {
            std::abort();
        }
        if (vesk::Json::to_cbor(*events) != vesk::Json::to_cbor(tree))
            std::abort();
    }
    try {
        // A profile over the size caps is refused with an exception, as the import reports it.
        (void)vesk::configHasRealNodes(text);
        const YAML::Node document = vesk::YamlToJson::parse(bytes);
        const vesk::Json config = vesk::YamlToJson::convert(document);
        if (config.is_object())
            checkProfile(config);
        else
            (void)vesk::classifyNonMapProfileText(text);
    } catch (const vesk::FormatException &) {
        // Refused with the converter's error: what the import reports to the user.
    }
    return 0;
}
