// The helper's pure rules, checked in-process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "helper_fixture.h"
#include "service/hub/api_auth.h"
#include "service/hub/core_manager.h"
#include "service/hub/http_api.h"
#include "service/hub/text_util.h"

namespace vesk::helper::testing {
namespace {

TEST(HelperRules, CoreArgumentsComeInFlagValuePairs)
{
    struct Case {
        std::vector<std::string> args;
        std::string message; // empty when accepted
    };
    const std::vector<Case> cases{
        {{"-d", "/home", "-f", "/home/config.yaml"}, ""},
        {{}, ""},
        {{"-d", ""}, ""},
        {{"-f", "a", "-f", "b"}, ""},
        {{"-f"}, "flag -f missing value"},
        {{"-d", "-f", "x"}, "flag -d missing value"},
        {{"-x", "1"}, "disallowed arg: -x"},
        {{""}, "disallowed arg: "},
        {{"-d", "dir", "-t"}, "disallowed arg: -t"},
        {{"-d", "dir", "-f"}, "flag -f missing value"},
        {{"--d", "dir"}, "disallowed arg: --d"},
    };
    for (const auto &c : cases) {
        const auto result = validate_core_args(c.args);
        EXPECT_EQ(result ? std::string() : result.error(), c.message) << ::testing::PrintToString(c.args);
    }
}

TEST(HelperRules, StartParamsDecode)
{
    const auto full = parse_start_params(R"({"path":"/c","arg":"","args":["-d","x"]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (StartParams{"/c", "", std::vector<std::string>{"-d", "x"}}));
    const auto bare = parse_start_params(R"({"path":"/c","args":null,"other":[1,{"path":2}],"other":0})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (StartParams{"/c", "", std::nullopt}));
    for (const char *invalid :
         {R"({"path":"/c","arg":"a","arg":"b"})", R"({"path":"/c","args":[],"args":null})", R"({"path":null})",
          R"({"path":"/c","arg":null})", R"({"path":"/c","args":"-d"})", R"({"path":"/c"} x)", "null", "\"/c\""})
        EXPECT_FALSE(parse_start_params(invalid)) << invalid;
}

TEST(HelperRules, JsonContentTypes)
{
    for (const char *accepted : {"application/json", "APPLICATION/Json", "application/json; charset=utf-8",
                                 " application/json ;charset=UTF-8"})
        EXPECT_TRUE(is_json_content_type(accepted)) << accepted;
    for (const char *refused : {"text/plain", "application/jsonx", "application/json-patch+json", "", "application"})
        EXPECT_FALSE(is_json_content_type(refused)) << refused;
}

TEST(HelperRules, LogBufferKeepsTheNewestHundredEntries)
{
    for (int i = 1; i <= 101; ++i)
        push_log("entry " + std::to_string(i));
    const auto entries = log_entries();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "entry 2\n");
    EXPECT_EQ(entries.back(), "entry 101\n");
}

TEST(HelperRules, MetricScriptIsExact)
{
    const auto &script = tun_metric_script();
    EXPECT_EQ(script.size(), 486u);
    EXPECT_TRUE(
        script.starts_with("\n$wintunAdapters = Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object {\n"));
    EXPECT_NE(script.find("  $_.InterfaceDescription -match 'Wintun' -or $_.DriverFileName -match 'wintun\\.sys'\n"),
              std::string::npos);
    EXPECT_NE(script.find("    Write-Output \"metric=1 set on $($_.Name) (ifIndex=$($_.ifIndex))\"\n"),
              std::string::npos);
    EXPECT_TRUE(script.ends_with("} else {\n  Write-Output \"no wintun adapter yet\"\n  exit 1\n}\n"));
    EXPECT_EQ(tun_metric_arguments(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle",
                                                                "Hidden", "-Command", script}));
}

TEST(HelperRules, Utf8Handling)
{
    EXPECT_TRUE(isValidUtf8("plain \xE4\xB8\xAD\xF0\x9F\x98\x80"));
    for (const char *invalid : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"})
        EXPECT_FALSE(isValidUtf8(invalid));
    EXPECT_EQ(decodeUtf8Lossy("a\xFF"
                              "b\xE4\xB8"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(trimWhitespace(" \t x y \r\n"), "x y");
}

class SecretFileTest : public HelperTest {};

TEST_F(SecretFileTest, OnlyARootOwnedUnsharedFileWithTextCounts)
{
    const auto file = folder / "helper.auth";
    writeFile(file, "  secret\r\n");
    EXPECT_EQ(read_secret_file(file.string()), "secret");
    for (const char *content : {" \r\n\t", "", "s\xFF"}) {
        writeFile(file, content);
        EXPECT_EQ(read_secret_file(file.string()), std::nullopt) << ::testing::PrintToString(content);
    }
    writeFile(file, "secret");
    for (const mode_t mode : {0620, 0602, 0666}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(read_secret_file(file.string()), std::nullopt) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(read_secret_file(file.string()), "secret");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(read_secret_file(file.string()), std::nullopt);
    }
    EXPECT_EQ(read_secret_file((folder / "missing").string()), std::nullopt);
    EXPECT_EQ(read_secret_file(folder.string()), std::nullopt);
}

TEST(HelperRules, TokenReplacesTheBuiltInDigestOnlyWhenNotEmpty)
{
    ::setenv("TOKEN", "ABC", 1);
    EXPECT_EQ(expected_core_sha256(), VESK_ALLOW_TOKEN_OVERRIDE ? "ABC" : VESK_CORE_SHA256);
    ::setenv("TOKEN", "", 1);
    EXPECT_EQ(expected_core_sha256(), VESK_CORE_SHA256);
    ::unsetenv("TOKEN");
}

TEST(HelperRules, FileDigest)
{
    char pattern[] = "/tmp/vesk-digest-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_EQ(file_sha256(pattern), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ::unlink(pattern);
    EXPECT_EQ(file_sha256(pattern), "");
}

} // namespace
} // namespace vesk::helper::testing
