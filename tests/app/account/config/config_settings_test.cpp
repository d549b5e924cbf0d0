/*
 * Follows settings from YAML text to validated values. Parsing fills gaps with defaults, built-in
 * values then replace part of what the file says, and validation lists what is wrong. Parsing
 * throws on a wrong type, whereas loading from disk turns a missing or broken file into the
 * fallback settings. The loader's path is static, so the loading test sets it again at its end.
 */
#include "account/config/config_settings.h"
#include "log/log_sanitizer.h"

#include "support/test_kit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

ConfigSettings parse(const char *yaml)
{
    return ConfigFileLoader::parseYaml(QString::fromUtf8(yaml));
}

TEST(ConfigFileParsing, DefaultsAndNames)
{
    const auto s = parse(R"(
provider: v2board
remote_config:
  sources:
    - url: https://a.example/2.json
      headers: {X-A: b}
      timeout_seconds: 4
    - name: ""
      url: https://b.example/2.json
    - name: named
      url: https://c.example/2.json
)");
    EXPECT_EQ(s.currentProvider, "v2board");
    EXPECT_EQ(s.apiPrefix, "/api/v1");
    ASSERT_EQ(s.remoteConfig.sources.size(), 3);
    // A missing name and an empty one are both replaced by the position in the list, counted from
    // zero; a real name is kept.
    EXPECT_EQ(s.remoteConfig.sources[0].name, "source_0");
    EXPECT_EQ(s.remoteConfig.sources[1].name, "source_1");
    EXPECT_EQ(s.remoteConfig.sources[2].name, "named");
    // This is the source's own timeout. The general one is not in the file and takes its default
    // of 10 seconds below.
    EXPECT_EQ(s.remoteConfig.sources[0].timeout, std::chrono::seconds(4));
    EXPECT_EQ(s.remoteConfig.maxRetries, 3);
    EXPECT_EQ(s.remoteConfig.timeout, std::chrono::seconds(10));
    EXPECT_EQ(s.remoteConfig.retryDelay, std::chrono::seconds(2));
    EXPECT_EQ(s.log.prefix, "[Talmir]");
    EXPECT_EQ(s.remoteConfig.sources[0].toJson(),
              Json::parse(
                  R"({"name":"source_0","url":"https://a.example/2.json","headers":{"X-A":"b"},"timeoutSeconds":4})"));
}

TEST(ConfigFileParsing, WrongTypesFailTheWholeParse)
{
    // In turn: a list at the root, a number for a section, a word for a number, a word for a
    // boolean, a list for a text, and broken YAML. A bad member is neither skipped nor given its
    // default.
    for (const char *yaml : {"- a\n- b\n", "remote_config: 5\n", "remote_config:\n  max_retries: three\n",
                             "subscription:\n  prefer_encrypt: maybe\n", "panel_type: [1]\n", "{{{"})
        EXPECT_ANY_THROW(parse(yaml)) << yaml;
}

TEST(ConfigBuildValues, ReplaceSourcesAndPanelSettings)
{
    auto file = parse(R"(
panel_type: v2board
remote_config:
  max_retries: 1
  timeout_seconds: 7
  retry_delay_seconds: 0
  sources:
    - {url: "https://file.example/x.json", headers: {A: b}, timeout_seconds: 3}
)");
    // Of the four URL slots two are empty. They are dropped before the sources are numbered, so
    // the fourth slot ends up at index 1.
    const auto built = ConfigFileLoader::applyBuildValues(
        file, {{"", "https://oss.example/2.json", "", "https://oss2.example/2.json"}, "vuzuzi", "/api/v2", "yes"});
    EXPECT_EQ(built.currentProvider, "vuzuzi");
    EXPECT_EQ(built.apiPrefix, "/api/v2");
    ASSERT_EQ(built.remoteConfig.sources.size(), 2);
    EXPECT_EQ(built.remoteConfig.sources[0].name, "source_0");
    EXPECT_EQ(built.remoteConfig.sources[1].url, "https://oss2.example/2.json");
    // The file's sources are replaced as a whole; the headers and the 3-second timeout of the old
    // entry do not carry over.
    EXPECT_FALSE(built.remoteConfig.sources[0].headers);
    EXPECT_FALSE(built.remoteConfig.sources[0].timeout);
    // Retry count and general timeout have no built-in counterpart, so the file's values stay.
    EXPECT_EQ(built.remoteConfig.maxRetries, 1);
    EXPECT_EQ(built.remoteConfig.timeout, std::chrono::seconds(7));

    // With no built-in URL the file's sources stay.
    const auto kept = ConfigFileLoader::applyBuildValues(file, {{"", "", "", ""}, "vuzuzi", "/api/v1", "yes"});
    EXPECT_EQ(kept.remoteConfig.sources, file.remoteConfig.sources);
}

TEST(ConfigFileLoading, BrokenOrMissingFileGivesTheFallback)
{
    const QString path = QDir(test::testHome()).filePath("config.yaml");
    ConfigFileLoader::setPath(path);
    const BuildConfigValues build{{"https://oss.example/2.json"}, "vuzuzi", "/api/v1", "yes"};
    // The file does not exist yet. The result is the plain fallback, without the built-in URL
    // merged in.
    EXPECT_EQ(ConfigFileLoader::loadFromFile(build), ConfigSettings::fallback());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("remote_config: [oops\n");
    file.close();
    EXPECT_EQ(ConfigFileLoader::loadFromFile(build), ConfigSettings::fallback());
    // The fallback has no sources, so it does not pass validation itself.
    EXPECT_EQ(ConfigSettings::fallback().getValidationErrors(), QStringList{"Remote config sources cannot be empty"});

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("subscription:\n  prefer_encrypt: true\n");
    file.close();
    // A readable file that lists no sources does receive the built-in URL, in contrast to the
    // fallback above.
    EXPECT_EQ(ConfigFileLoader::loadFromFile(build).remoteConfig.sources.size(), 1);
    EXPECT_TRUE(ConfigFileLoaderHelper::getPreferEncrypt(build));
    // The file still says true, so the built-in text takes precedence. It is recognised after
    // trimming and without regard to case.
    EXPECT_FALSE(ConfigFileLoaderHelper::getPreferEncrypt({{}, {}, {}, "  NO "}));
    // Later tests in the same process would otherwise read the temporary file.
    ConfigFileLoader::setPath(":/qt/qml/Vesk/assets/config/config.yaml");
}

struct ValidationCase {
    const char *name;
    // Applied to settings that are valid beforehand, so the messages stem from this change alone.
    std::function<void(ConfigSettings &)> change;
    QStringList messages;
    // Held apart from messages because some problems are listed without making the settings
    // invalid.
    bool valid;
};

class ConfigSettingsValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ConfigSettingsValidation, ListsEveryReason)
{
    ConfigSettings s = parse("remote_config:\n  sources:\n    - url: https://oss.example/2.json\n");
    GetParam().change(s);
    EXPECT_EQ(s.getValidationErrors(), GetParam().messages) << GetParam().name;
    EXPECT_EQ(s.validate(), GetParam().valid) << GetParam().name;
}

// The two source URL cases expect a message and still a valid result; the other listed problems
// make validate() false. Zero is refused for the timeout, while the retry count and retry delay
// are refused below zero. Log levels are compared without case, so WARNING passes. The message for
// a malformed URL shows it masked, and the expected text is therefore built with the same maskUrl.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigSettingsValidation,
    ::testing::Values(
        ValidationCase{"valid", [](ConfigSettings &) {}, {}, true},
        ValidationCase{"no sources",
                       [](ConfigSettings &s) { s.remoteConfig.sources.clear(); },
                       {"Remote config sources cannot be empty"},
                       false},
        ValidationCase{"negative retries",
                       [](ConfigSettings &s) { s.remoteConfig.maxRetries = -1; },
                       {"Max retries must be >= 0"},
                       false},
        ValidationCase{"zero timeout",
                       [](ConfigSettings &s) { s.remoteConfig.timeout = std::chrono::seconds(0); },
                       {"Timeout must be greater than 0"},
                       false},
        ValidationCase{"negative retry delay",
                       [](ConfigSettings &s) { s.remoteConfig.retryDelay = std::chrono::seconds(-1); },
                       {"Retry delay must be >= 0"},
                       false},
        ValidationCase{"empty url",
                       [](ConfigSettings &s) { s.remoteConfig.sources[0].url.clear(); },
                       {"sources[0]: Source URL cannot be empty"},
                       true},
        ValidationCase{"url without scheme or host",
                       [](ConfigSettings &s) { s.remoteConfig.sources[0].url = "just-a-path"; },
                       {QStringLiteral("sources[0]: Invalid URL format: ") + maskUrl("just-a-path")},
                       true},
        ValidationCase{
            "log level", [](ConfigSettings &s) { s.log.level = "verbose"; }, {"Invalid log level: verbose"}, false},
        ValidationCase{"log level case", [](ConfigSettings &s) { s.log.level = "WARNING"; }, {}, true},
        ValidationCase{
            "log prefix", [](ConfigSettings &s) { s.log.prefix.clear(); }, {"Log prefix cannot be empty"}, false}));

TEST(ConfigSettingsValidationFromFile, NegativeRetryDelayIsNamed)
{
    // Parsing rejects wrong types but not values out of range: -3 has to come through unchanged so
    // that validation can name it.
    const auto s =
        parse("remote_config:\n  retry_delay_seconds: -3\n  sources:\n    - url: https://o.example/2.json\n");
    EXPECT_FALSE(s.validate());
    EXPECT_EQ(s.getValidationErrors(), QStringList{"Retry delay must be >= 0"});
}

} // namespace
} // namespace vesk::account
