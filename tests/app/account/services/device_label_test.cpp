/*
 * Checks how the client describes its device to a panel: a stored id and a cleaned product name
 * become a suffix such as "(Windows 11 Pro; id=0a1b2c3d)", which goes behind a user agent and can
 * be parsed back out. The fixture hands DeviceLabel a store and a product reader that outlive no
 * single test, so both are set and withdrawn around each one. Results are cached, so a test that
 * changes the id or product between calls resets the cache first. The plain tests cover cleaning,
 * parsing and the subscription user agent, which carries no id.
 */
#include "account/services/device_label.h"
#include "account/services/user_agent_config.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::await;

class DeviceLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceLabel::setPreferences(prefs.get());
        // Returns product at call time, so a test can change the name after setup.
        DeviceLabel::setDeviceInfoReader([this] { return product; });
    }
    void TearDown() override
    {
        DeviceLabel::setPreferences(nullptr);
        // The reader captures the fixture and must be gone before the fixture is destroyed.
        DeviceLabel::setDeviceInfoReader({});
    }

    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    std::optional<QString> product = QStringLiteral("Windows 11 Pro");
};

TEST_F(DeviceLabelTest, MalformedStoredIdsAreReplacedAndStored)
{
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{8}$"));
    // In turn: upper-case digits, too short, nine digits, and eight characters of which g and z
    // are not hex.
    for (const char *stored : {"ABCDEF12", "abc", "abcdef123", "abcdefgz", ""}) {
        // Without the reset, the id from the previous round would be returned and the store not
        // read.
        DeviceLabel::resetCache();
        prefs->setString(DeviceLabel::installIdKey, stored);
        const QString id = await(installId());
        EXPECT_TRUE(valid.match(id).hasMatch()) << stored;
        // The replacement has to be written back, or the next run would identify itself
        // differently.
        EXPECT_EQ(prefs->getString(DeviceLabel::installIdKey), id) << stored;
    }
    DeviceLabel::resetCache();
    prefs->setString(DeviceLabel::installIdKey, "0a1b2c3d");
    EXPECT_EQ(await(installId()), "0a1b2c3d");
    // Cached for the run: a later change of the stored value is not seen.
    prefs->setString(DeviceLabel::installIdKey, "ffffffff");
    EXPECT_EQ(await(installId()), "0a1b2c3d");
}

TEST_F(DeviceLabelTest, SuffixParts)
{
    prefs->setString(DeviceLabel::installIdKey, "0a1b2c3d");
    // An empty name becomes "Windows", but a name that cleaning empties, like "((;))", is left out
    // just as a missing one is.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("Windows 11 Pro"), QStringLiteral("(Windows 11 Pro; id=0a1b2c3d)")},
        {QString(), QStringLiteral("(Windows; id=0a1b2c3d)")},
        {std::nullopt, QStringLiteral("(id=0a1b2c3d)")},
        {QStringLiteral("Win (x64); Ünïcode"), QStringLiteral("(Win x64 ncode; id=0a1b2c3d)")},
        {QStringLiteral("((;))"), QStringLiteral("(id=0a1b2c3d)")},
    };
    for (const auto &[name, suffix] : cases) {
        product = name;
        DeviceLabel::resetCache();
        EXPECT_EQ(await(buildDeviceSuffix()), suffix);
    }
}

TEST_F(DeviceLabelTest, ConcurrentCallersShareOneSuffixAndId)
{
    int reads = 0;
    DeviceLabel::setDeviceInfoReader([&reads] {
        ++reads;
        return std::optional<QString>(QStringLiteral("Windows 10 Home"));
    });
    // Both calls are made before either is awaited, so the second cannot simply rely on a finished
    // first.
    auto first = panelUserAgent(QStringLiteral("Vesk/1.0"));
    auto second = panelUserAgent(QStringLiteral("Other/2.0"));
    const QString a = await(std::move(first));
    const QString b = await(std::move(second));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(a.startsWith(QStringLiteral("Vesk/1.0 (Windows 10 Home; id=")));
    // Compares from the bracket on, since the product prefixes differ.
    EXPECT_EQ(a.mid(a.indexOf(u'(')), b.mid(b.indexOf(u'(')));
    // The client's own user agent parses back to its id, with the product as the operating system.
    const auto parsed = parseVeskDeviceUa(a);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->installId, await(installId()));
    EXPECT_EQ(parsed->osLabel, QStringLiteral("Windows 10 Home"));
    EXPECT_EQ(parsed->deviceLabel, std::nullopt);
}

TEST(CleanUaField, KeepsPrintableAsciiWithoutSeparators)
{
    // Trimming follows filtering, or "中文 name" would keep its space, and precedes the cut to 48,
    // or the last case would yield only 45 letters.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  a(b)c;d  "), QStringLiteral("abcd")},
        {QStringLiteral("tab\there\x7f"), QStringLiteral("tabhere")},
        {QStringLiteral("中文 name"), QStringLiteral("name")},
        {QString(60, u'x'), QString(48, u'x')},
        {QStringLiteral("   ") + QString(50, u'y') + QStringLiteral("  "), QString(48, u'y')},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(cleanUaField(in), out) << in.toStdString();
}

TEST(ParseVeskDeviceUa, Shapes)
{
    struct Case {
        const char *ua;
        std::optional<ParsedDeviceUa> parsed;
    };
    // Expected fields are id, device label, system. Parts may come in any order, and "Windowsy" is
    // a label because the system name must end there.
    const Case cases[] = {
        {"Vesk/1.0 (Windows 11 Pro; id=0a1b2c3d)", ParsedDeviceUa{"0a1b2c3d", std::nullopt, "Windows 11 Pro"}},
        {"X (Pixel 7; Android 14; id=0a1b2c3d)  ", ParsedDeviceUa{"0a1b2c3d", "Pixel 7", "Android 14"}},
        {"X (id=0a1b2c3d; macOS 14; Linux)", ParsedDeviceUa{"0a1b2c3d", "Linux", "macOS 14"}},
        {"X (id=0a1b2c3d)", ParsedDeviceUa{"0a1b2c3d", std::nullopt, std::nullopt}},
        {"X (Windows; id=0A1B2C3D)", std::nullopt},
        {"X (Windows; id=0a1b2c3d) trailing", std::nullopt},
        {"X (Windows; id=0a1b2c3)", std::nullopt},
        {"X (Windows; xid=0a1b2c3d)", std::nullopt},
        {"no suffix", std::nullopt},
        {"X (Windowsy; id=0a1b2c3d)", ParsedDeviceUa{"0a1b2c3d", "Windowsy", std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseVeskDeviceUa(c.ua), c.parsed) << c.ua;
}

TEST(UserAgentConfigTest, PlainUserAgentWithUnsafeCharactersReplaced)
{
    globalState().setUaOverride(QStringLiteral("Vesk\t1.0 ü"));
    const QString ua = UserAgentConfig::get(UserAgentScenario::subscription);
    EXPECT_EQ(ua, UserAgentConfig::get(UserAgentScenario::subscriptionRacing));
    EXPECT_FALSE(ua.contains(u'\t'));
    EXPECT_FALSE(ua.contains(QStringLiteral("ü")));
    EXPECT_FALSE(ua.contains(QStringLiteral("id=")));
    // The override is global and no TeardDown runs here, so it is cleared by hand.
    globalState().setUaOverride(std::nullopt);
    EXPECT_EQ(toString(UserAgentScenario::subscriptionRacing), "UserAgentScenario.subscriptionRacing");
}

} // namespace
} // namespace vesk::account
