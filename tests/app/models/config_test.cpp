/*
 * Exercises how the stored configuration is turned into a `Config` and written back, from the root
 * object down to its nested parts. Tests feed JSON text through `read`, then compare parts of the
 * result with defaults or chosen values; `expectFailures` and direct calls cover input that must
 * be rejected, including the path in the error message. Two directions are checked separately
 * because they are not symmetric: old keys are accepted but not written, and a stored password is
 * read but left out of the output. No state is shared between tests, so they can run in any order.
 */
#include "models/config.h"
#include "record_test_support.h"

namespace vesk::models {
namespace {
using test::expectFailures;
using test::expectFullRoundTrip;
using test::expectRoundTrip;
using test::js;

// Parses text that is expected to be valid. A failed parse is recorded with the input and the
// error, but the caller still gets a default `Config`, so later checks in the same test run
// against defaults. Input that should fail goes to `expectFailures` or straight to
// `compatibleFromJson` instead.
Config read(const char *text)
{
    auto r = Config::compatibleFromJson(js(text));
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().toStdString());
    return r ? *r : Config{};
}

TEST(ConfigTest, EmptyObjectIsAllDefaults)
{
    const Config c = read("{}");
    EXPECT_EQ(c, Config{});
    EXPECT_TRUE(c.profiles.isEmpty());
    // Without a current id there is no profile to find, so callers must be ready for a null
    // pointer.
    EXPECT_EQ(c.currentProfile(), nullptr);
    EXPECT_EQ(c.themeProps, defaultThemeProps());
    EXPECT_EQ(c.patchClashConfig, ClashConfig{});
    EXPECT_TRUE(c.appRoutingRules.isEmpty());
}

TEST(ConfigTest, FullConfigRoundTrips)
{
    Config c;
    c.appSetting.locale = QStringLiteral("en");
    c.appSetting.recoveryStrategy = RecoveryStrategy::override;
    // The second argument becomes the id as decimal text, which is what `currentProfileId` has to
    // match further down.
    Profile p = Profile::normal(QStringLiteral("https://example.org/sub?token=x"), 1700000000000);
    p.label = QStringLiteral("Main");
    // The time has a 6 ms part and is in UTC, so a format that drops milliseconds or shifts to
    // local time would change the value.
    p.lastUpdateDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    p.selectedMap.insert(QStringLiteral("G"), QStringLiteral("n"));
    p.unfoldSet.insert(QStringLiteral("G"));
    c.profiles = {p};
    // `currentProfile()` looks the profile up by this id. Without the assignment it would return
    // null and the label check below would dereference it.
    c.currentProfileId = p.id;
    c.hotKeyActions = {HotKeyAction{HotAction::tun, 4, {KeyboardModifier::shift, KeyboardModifier::alt}}};
    c.overrideDns = true;
    // The password stays empty on purpose: `DAV::toJson` leaves it out, so a value here would be
    // lost and the round trip would compare unequal.
    c.dav = DAV{QStringLiteral("https://dav"), QStringLiteral("me"), {}, QStringLiteral("b.zip")};
    c.networkProps.routeMode = RouteMode::bypassPrivate;
    c.vpnProps.accessControl.acceptList = {QStringLiteral("a")};
    c.themeProps.themeMode = ThemeMode::system;
    // This number is above 2147483647, the largest signed 32-bit integer, so it also shows that
    // the colour is not squeezed through an `int`.
    c.themeProps.primaryColor = 4284896144;
    c.proxiesStyle.iconMap.insert(QStringLiteral("^HK"), QStringLiteral("hk.svg"));
    c.proxiesStyle.sortType = ProxiesSortType::delay;
    // One position is a fraction and the other is absent, so both the number and the null form
    // have to survive.
    c.windowProps = {800, 600, 10.5, std::nullopt};
    c.patchClashConfig.mode = Mode::direct;
    c.scriptProps = {QStringLiteral("s"), {Script{QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("x")}}};
    c.appRoutingRules.insert(QStringLiteral("app.exe"), QStringLiteral("DIRECT"));
    expectFullRoundTrip(c);
    EXPECT_EQ(c.toJson()["proxiesStyle"]["sortType"], "delay");
    EXPECT_EQ(c.currentProfile()->label, QStringLiteral("Main"));
    // A stored "system" theme stays "system".
    EXPECT_EQ(c.toJson()["themeProps"]["themeMode"], "system");
}

TEST(ConfigTest, LegacyAccessControlMovesIntoVpnProps)
{
    // The old top-level `accessControl` object moves into `vpnProps`, and the separate
    // `isAccessControl` flag becomes its `enable` member. The `vpnProps` key has to be present,
    // even if it is an empty object.
    Config c = read(R"({"accessControl":{"mode":"acceptSelected"},"isAccessControl":true,"vpnProps":{}})");
    EXPECT_TRUE(c.vpnProps.accessControl.enable);
    EXPECT_EQ(c.vpnProps.accessControl.mode, AccessControlMode::acceptSelected);

    // Without the flag the object still moves, so the mode is kept, but access control stays off.
    c = read(R"({"accessControl":{"mode":"acceptSelected"},"vpnProps":{}})");
    EXPECT_FALSE(c.vpnProps.accessControl.enable);
    EXPECT_EQ(c.vpnProps.accessControl.mode, AccessControlMode::acceptSelected);

    // With no `vpnProps` key there is nothing to move the old settings into; they are dropped and
    // the defaults remain.
    EXPECT_EQ(read(R"({"accessControl":{"mode":"acceptSelected"},"isAccessControl":true})").vpnProps, VpnProps{});
    // An old value of the wrong type does not fail the load here, and the unrelated `overrideDns`
    // next to it is still read.
    EXPECT_EQ(read(R"({"accessControl":"x","isAccessControl":true,"overrideDns":true})").overrideDns, true);
    // The legacy keys are not written back.
    EXPECT_FALSE(c.toJson().contains("accessControl"));
}

TEST(ConfigTest, ThemeFallsBackButOtherPartsFail)
{
    // One unknown enum text inside the theme discards the whole theme. In the next check the valid
    // `dark` is lost along with the bad `schemeVariant`, rather than being kept beside a default
    // variant.
    EXPECT_EQ(read(R"({"themeProps":{"themeMode":"sepia"}})").themeProps, defaultThemeProps());
    EXPECT_EQ(read(R"({"themeProps":{"themeMode":"dark","schemeVariant":"x"}})").themeProps, defaultThemeProps());
    EXPECT_EQ(read(R"({"themeProps":{}})").themeProps, defaultThemeProps());
    // The fraction is cut off, not rounded: rounding 4284896144.7 would give 4284896145.
    EXPECT_EQ(read(R"({"themeProps":{"primaryColor":4284896144.7}})").themeProps.primaryColor, 4284896144);
    // A list that is present but empty is a value of its own and stays empty.
    EXPECT_TRUE(read(R"({"themeProps":{"primaryColors":[]}})").themeProps.primaryColors.isEmpty());
    const ThemeProps scaled = read(R"({"themeProps":{"textScale":{"scale":1}}})").themeProps;
    EXPECT_EQ(scaled.textScale.scale, 1.0);
    EXPECT_FALSE(scaled.textScale.enable);

    // The fallback covers bad values inside the theme object, not a theme that is no object at
    // all, hence the first row. Some expected texts are only the beginning of the message, as with
    // `tun`, where the list of choices is left off. Paths join object keys with dots and count
    // array elements from zero, so a fault in the second profile is reported at `profiles[1]`.
    expectFailures<Config>({
        {R"({"themeProps":5})", "themeProps: expected object"},
        {R"({"appSetting":{"recoveryStrategy":"fast"}})",
         "appSetting.recoveryStrategy: `fast` is not one of the supported values: compatible, override"},
        {R"({"appSetting":{"autoRun":"yes"}})", "appSetting.autoRun: expected boolean"},
        {R"({"appSetting":[]})", "appSetting: expected object"},
        {R"({"profiles":[{"id":"1","autoUpdateDuration":1},{"id":"2"}]})",
         "profiles[1].autoUpdateDuration: missing required value"},
        {R"({"networkProps":{"routeMode":"tun"}})", "networkProps.routeMode: `tun` is not one of"},
        {R"({"networkProps":{"bypassDomain":["a",1]}})", "networkProps.bypassDomain[1]: expected string"},
        {R"({"proxiesStyle":{"iconMap":{"a":1}}})", "proxiesStyle.iconMap.a: expected string"},
        {R"({"vpnProps":{"accessControl":[]}})", "vpnProps.accessControl: expected object"},
        {R"({"hotKeyActions":[{"key":4}]})",
         "hotKeyActions[0].action: A value must be provided. Supported values: start, view, mode, proxy, tun"},
        {R"({"hotKeyActions":[{"action":"tun","modifiers":["hyper"]}]})", "hotKeyActions[0].modifiers[0]: `hyper`"},
        {R"({"dav":{"uri":"u"}})", "dav.user: missing required value"},
        {R"({"scriptProps":{"scripts":[{"id":"a","label":"b"}]}})", "scriptProps.scripts[0].content: missing"},
        {R"({"appRoutingRules":{"a":false}})", "appRoutingRules.a: expected string"},
        {R"({"windowProps":{"width":"800"}})", "windowProps.width: expected number"},
    });
}

TEST(ConfigTest, ErrorsNameThePathBelowTheStoredKey)
{
    // The second argument is put in front of the path, so a message can name the key under which
    // the configuration is stored. The required id and duration are supplied, leaving the numeric
    // label as the fault that gets reported.
    auto r = Config::compatibleFromJson(js(R"({"profiles":[{"id":"1","autoUpdateDuration":1,"label":3}]})"),
                                        QStringLiteral("config"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), QStringLiteral("config.profiles[0].label: expected string"));
    // When the root itself has the wrong type, the path is just the prefix, with no trailing dot.
    EXPECT_EQ(Config::compatibleFromJson(Json::array(), QStringLiteral("config")).error(),
              QStringLiteral("config: expected object"));
}

TEST(ConfigTest, AppSettingsNullsAndDefaults)
{
    // An explicit null counts as a missing key, so the field takes its default instead of failing
    // as a wrong type would.
    EXPECT_FALSE(read(R"({"appSetting":{"autoRun":null}})").appSetting.autoRun);
    EXPECT_EQ(read(R"({"appSetting":{"testUrl":null}})").appSetting.testUrl, AppSettingProps::defaultTestUrl());
    EXPECT_TRUE(AppSettingProps::defaultTestUrl().startsWith(QStringLiteral("http://")));
    EXPECT_TRUE(AppSettingProps::defaultTestUrl().endsWith(QStringLiteral("/generate_204")));
    // A null pointer means that no settings are stored and gives defaults. Settings that exist but
    // are malformed still fail, as the next check shows with a number where a boolean belongs.
    EXPECT_EQ(AppSettingProps::safeFromJson(nullptr).value(), AppSettingProps{});
    // The temporary `unique_ptr` lives until the end of the full expression, so the pointer passed
    // in stays valid during the call.
    EXPECT_FALSE(AppSettingProps::safeFromJson(&*std::make_unique<Json>(js(R"({"hidden":1})"))));
    // An id that matches no profile gives null; the lookup does not fall back to the first entry.
    EXPECT_EQ(read(R"({"currentProfileId":"nope","profiles":[{"id":"1","autoUpdateDuration":0}]})").currentProfile(),
              nullptr);
    // An unset `dav` is written as an explicit null, not left out.
    EXPECT_TRUE(Config{}.toJson()["dav"].is_null());
}

TEST(NetworkPropsTest, BypassListAndSwitches)
{
    const QStringList bypass = NetworkProps::defaultBypassDomain();
    for (int second = 16; second <= 31; ++second)
        EXPECT_TRUE(bypass.contains(QStringLiteral("172.%1.*").arg(second))) << second;
    EXPECT_FALSE(bypass.contains(QStringLiteral("172.2*")));
    EXPECT_EQ(bypass.front(), QStringLiteral("*zhihu.com"));
    EXPECT_EQ(bypass.back(), QStringLiteral("192.168.*"));
    EXPECT_EQ(read(R"({"networkProps":{}})").networkProps, NetworkProps{});
    // An explicitly empty list means no bypass at all and must not be refilled with the defaults,
    // which apply when the key is missing, as in the check above.
    EXPECT_TRUE(read(R"({"networkProps":{"bypassDomain":[]}})").networkProps.bypassDomain.isEmpty());
    EXPECT_EQ(read(R"({"networkProps":{"routeMode":"bypassPrivate"}})").networkProps.routeMode,
              RouteMode::bypassPrivate);

    // Setting one switch leaves the others at their own defaults, which are true.
    const VpnProps vpn = read(R"({"vpnProps":{"enable":false}})").vpnProps;
    EXPECT_FALSE(vpn.enable);
    EXPECT_TRUE(vpn.systemProxy && vpn.ipv6 && vpn.allowBypass);
    EXPECT_EQ(vpn.accessControl, AccessControl{});
    EXPECT_EQ(read(R"({"vpnProps":{"accessControl":null}})").vpnProps.accessControl, AccessControl{});
    const Json written = VpnProps{}.toJson();
    std::vector<std::string> keys;
    // Iteration follows the order in which keys were written, so this pins the layout of the
    // stored object as well as its set of keys.
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enable", "systemProxy", "ipv6", "allowBypass", "accessControl"}));

    // `systemProxy`, `ipv6` and `allowBypass` default to true, so false values show that they are
    // really stored and read back.
    VpnProps full{false, false, false, false,
                  AccessControl{true,
                                AccessControlMode::acceptSelected,
                                {QStringLiteral("a.exe")},
                                {QStringLiteral("b.exe")},
                                AccessSortType::time,
                                false,
                                false}};
    expectFullRoundTrip(full);
    expectFullRoundTrip(full.accessControl);
}

TEST(WindowPropsTest, WrittenAsReals)
{
    // The stored width is an integer, yet it is held and written as a real: 800 comes back as
    // 800.0. A missing size becomes 0.0, while a missing position stays unset and is written as
    // null.
    const WindowProps w = read(R"({"windowProps":{"width":800}})").windowProps;
    EXPECT_EQ(w.width, 800.0);
    EXPECT_EQ(w.height, 0.0);
    EXPECT_FALSE(w.top);
    EXPECT_EQ(json::dump(w.toJson()), QByteArray(R"({"width":800.0,"height":0.0,"top":null,"left":null})"));
    ProxiesStyle style = read(R"({"proxiesStyle":{"iconMap":{"^HK":"hk"}}})").proxiesStyle;
    EXPECT_EQ(style.iconMap.value(QStringLiteral("^HK")), QStringLiteral("hk"));
}

TEST(ScriptPropsTest, CurrentScriptAndRealId)
{
    // The stored id names no script, so `realId()` is empty, but writing keeps the stored id
    // unchanged.
    const ScriptProps none = read(R"({"scriptProps":{"currentId":"a","scripts":[]}})").scriptProps;
    EXPECT_EQ(none.currentScript(), nullptr);
    EXPECT_EQ(none.realId(), std::nullopt);
    EXPECT_EQ(none.toJson()["currentId"], "a");
    // Two scripts share the id `a`; the lookup returns the first, labelled `1`.
    const ScriptProps two = read(R"({"scriptProps":{"currentId":"a","scripts":[
        {"id":"a","label":"1","content":"x"},{"id":"a","label":"2","content":"y"}]}})")
                                .scriptProps;
    ASSERT_NE(two.currentScript(), nullptr);
    EXPECT_EQ(two.currentScript()->label, QStringLiteral("1"));
    EXPECT_EQ(two.realId(), QStringLiteral("a"));
}

TEST(DavTest, PasswordIsReadButNeverWrittenOrShown)
{
    const Json stored = js(R"({"uri":"https://dav","user":"me","password":"hunter2"})");
    auto dav = DAV::fromJson(stored);
    ASSERT_TRUE(dav);
    EXPECT_EQ(dav->password, QStringLiteral("hunter2"));
    // The file name is not in the input, so this is its default.
    EXPECT_EQ(dav->fileName, QStringLiteral("backup.zip"));
    // `hasStoredPassword` inspects the JSON, not the parsed object, so it can tell whether stored
    // data still contains a password. It turns false for the output of `toJson`.
    EXPECT_TRUE(DAV::hasStoredPassword(stored));
    EXPECT_FALSE(dav->toJson().contains("password"));
    EXPECT_FALSE(dav->toString().contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(DAV::hasStoredPassword(dav->toJson()));
}

TEST(HotKeyActionTest, ModifiersCollapseAndKeepOrder)
{
    // The repeated `alt` collapses and the first occurrence fixes the position: three entries
    // become `alt`, `shift`.
    auto h = HotKeyAction::fromJson(js(R"({"action":"tun","modifiers":["alt","alt","shift"]})"));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->modifiers.size(), 2);
    EXPECT_EQ(h->toJson()["modifiers"], js(R"(["alt","shift"])"));
    // An action without a key and modifiers parses successfully; it just cannot be registered.
    EXPECT_FALSE(HotKeyAction::fromJson(js(R"({"action":"tun"})"))->isRegistrable());
    // The extra parentheses keep the preprocessor from splitting the braced values at their commas
    // into separate macro arguments.
    EXPECT_TRUE((HotKeyAction{HotAction::view, 4, {KeyboardModifier::meta}}.isRegistrable()));
    // Equality ignores the order of modifiers, although the written form keeps it.
    EXPECT_EQ((HotKeyAction{HotAction::view, 4, {KeyboardModifier::meta, KeyboardModifier::alt}}),
              (HotKeyAction{HotAction::view, 4, {KeyboardModifier::alt, KeyboardModifier::meta}}));
}

} // namespace
} // namespace vesk::models
