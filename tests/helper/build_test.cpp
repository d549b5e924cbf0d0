// The helper's test hooks exist only in test builds: the release preset leaves them off, and configure refuses them
// in any release-type build or a build without tests.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "helper_fixture.h"

namespace vesk::helper::testing {
namespace {

// The source folder of this build, as its cache records it.
std::filesystem::path sourceDir()
{
    std::ifstream cache(binDir().parent_path() / "CMakeCache.txt");
    const std::string prefix = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    }
    return {};
}

bool isOn(const nlohmann::json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_object())
        return isOn(value.value("value", nlohmann::json()));
    if (!value.is_string())
        return false;
    static const std::regex on("^(1|ON|YES|TRUE|Y)$", std::regex::icase);
    return std::regex_match(value.get<std::string>(), on);
}

TEST(HelperBuild, TestHooksBelongToTestBuildsOnly)
{
    const auto source = sourceDir();
    ASSERT_FALSE(source.empty());

    // Both options default to off.
    const std::string lists = readFile(source / "helper" / "CMakeLists.txt");
    for (const char *option : {"VESK_HELPER_TEST_HOOKS", "VESK_ALLOW_TOKEN_OVERRIDE"}) {
        const std::regex declaration(std::string("option\\(") + option + " \"[^\"]*\" OFF\\)");
        EXPECT_TRUE(std::regex_search(lists, declaration)) << option;
    }

    // The test preset turns both hooks on; every preset that turns a hook on is a test build that is not of a
    // release type.
    const auto presets = nlohmann::json::parse(readFile(source / "CMakePresets.json"));
    bool sawRelease = false, sawTest = false;
    for (const auto &preset : presets.at("configurePresets")) {
        const auto cache = preset.value("cacheVariables", nlohmann::json::object());
        if (preset.value("name", "") == "test") {
            sawTest = true;
            EXPECT_TRUE(isOn(cache.value("VESK_HELPER_TEST_HOOKS", nlohmann::json())));
            EXPECT_TRUE(isOn(cache.value("VESK_ALLOW_TOKEN_OVERRIDE", nlohmann::json())));
        }
        const bool hooks = isOn(cache.value("VESK_HELPER_TEST_HOOKS", nlohmann::json())) ||
                           isOn(cache.value("VESK_ALLOW_TOKEN_OVERRIDE", nlohmann::json()));
        const std::string type = cache.value("CMAKE_BUILD_TYPE", "");
        sawRelease = sawRelease || type == "Release";
        if (hooks) {
            EXPECT_TRUE(isOn(cache.value("VESK_BUILD_TESTS", nlohmann::json()))) << preset.at("name");
            EXPECT_EQ(type.find("Rel"), std::string::npos) << preset.at("name");
        }
    }
    EXPECT_TRUE(sawRelease);
    EXPECT_TRUE(sawTest);

    // Configure refuses them wherever they do not belong.
    struct Case {
        const char *hooks;
        const char *tokenOverride;
        const char *buildTests;
        const char *buildType;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"ON", "ON", "ON", "Debug", true},     {"OFF", "OFF", "OFF", "Release", true},
        {"ON", "OFF", "ON", "Release", false}, {"OFF", "ON", "ON", "RelWithDebInfo", false},
        {"ON", "OFF", "OFF", "Debug", false},  {"ON", "OFF", "ON", "MinSizeRel", false},
    };
    for (const auto &c : cases) {
        const std::string command = std::string("cmake -DVESK_HELPER_TEST_HOOKS=") + c.hooks +
                                    " -DVESK_ALLOW_TOKEN_OVERRIDE=" + c.tokenOverride +
                                    " -DVESK_BUILD_TESTS=" + c.buildTests + " -DCMAKE_BUILD_TYPE=" + c.buildType +
                                    " -P " + (source / "helper" / "cmake" / "test_hooks_guard.cmake").string() +
                                    " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.accepted) << c.hooks << c.tokenOverride << c.buildTests << c.buildType;
    }
}

} // namespace
} // namespace vesk::helper::testing
