/*
 * Follows a remote configuration document through its two steps: extractConfigFromRemoteResult
 * brings several accepted shapes into one form with panelType and panels, and parseFromJson turns
 * that form into typed sections. Subscription URLs, recommended apps and text forms are also
 * checked directly on their own types. The hook that flags encrypted URLs is process-wide, so the
 * test that sets it clears it again.
 */
#include "account/config/configuration_parser.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

Json doc(const char *text)
{
    return Json::parse(text);
}

class ConfigurationParserTest : public ::testing::Test {
protected:
    ConfigurationParser parser;
};

TEST_F(ConfigurationParserTest, DomainsShapeBecomesPanelsUnderTheProvider)
{
    const auto out =
        parser.extractConfigFromRemoteResult(doc(R"({"domains":["https://a.example","https://b.example"]})"));
    ASSERT_TRUE(out);
    // The document names no panel type, so "vuzuzi" is filled in, and a domain serves as its own
    // description.
    EXPECT_EQ(*out, doc(R"({"panelType":"vuzuzi","panels":{"vuzuzi":[
        {"url":"https://a.example","description":"https://a.example"},
        {"url":"https://b.example","description":"https://b.example"}]}})"));

    // Here the type comes from the underscore spelling and is written back as panelType; the
    // contact section is carried along.
    const auto typed = parser.extractConfigFromRemoteResult(
        doc(R"({"panel_type":"v2board","domains":["https://a"],"contact":{"website":"w"}})"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed,
              doc(R"({"panelType":"v2board","panels":{"v2board":[{"url":"https://a","description":"https://a"}]},
                              "contact":{"website":"w"}})"));
    // For "domains" the presence of the key is enough, even with null. A null "panel_urls" is not
    // recognised, as a later test shows.
    EXPECT_TRUE(parser.extractConfigFromRemoteResult(doc(R"({"domains":null})")));
}

TEST_F(ConfigurationParserTest, PanelUrlsShapeKeepsOnlyItsKnownSections)
{
    // node_lines and recommend_apps are dropped, while the other sections are kept even when
    // empty.
    const auto out = parser.extractConfigFromRemoteResult(doc(R"({"panel_urls":["https://p"],"node_lines":[],
        "recommend_apps":[],"contact":{},"features":{},"update":{},"ticket":{}})"));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, doc(R"({"panelType":"vuzuzi","panels":{"vuzuzi":[{"url":"https://p","description":"https://p"}]},
                            "update":{},"contact":{},"features":{},"ticket":{}})"));
}

TEST_F(ConfigurationParserTest, UnrecognisedShapesGiveNothing)
{
    EXPECT_FALSE(parser.extractConfigFromRemoteResult(doc(R"({"update":{}})")));
    EXPECT_FALSE(parser.extractConfigFromRemoteResult(doc(R"({"panel_urls":null})")));
    EXPECT_FALSE(parser.extractConfigFromRemoteResult(doc("[]")));
    // A proxy key alone marks a document that already has the final form. It passes through
    // unchanged, including the unknown "x".
    const Json current = doc(R"({"proxy":[],"x":1})");
    EXPECT_EQ(parser.extractConfigFromRemoteResult(current), current);
}

TEST_F(ConfigurationParserTest, PanelTypeFallsBackThroughAliasAndDefault)
{
    // An empty string counts as absent: the search goes from panelType to panel_type and then to
    // the default passed in, here "d".
    EXPECT_EQ(parser.parseFromJson(doc(R"({"panelType":"","panel_type":"vuzuzi","panels":{}})"), "d").panelType,
              "vuzuzi");
    EXPECT_EQ(parser.parseFromJson(doc(R"({"panelType":"","panel_type":"","panels":{}})"), "d").panelType, "d");
}

TEST_F(ConfigurationParserTest, ParsesEverySection)
{
    const auto c = parser.parseFromJson(doc(R"({
        "panelType":"vuzuzi",
        "panels":{"vuzuzi":[{"url":"https://a","description":"A","metadata":{"k":1}}]},
        "proxy":[{"url":"socks5://h:1","description":"p","protocol":"socks5","host":"h","port":1}],
        "ws":[{"url":"wss://w","description":"w","timeout":250,"headers":{"a":"b"}}],
        "update":{"min_version":"1.0","latest":{" Win64 ":{"version":"2","url":"u","sha256":"   "}}},
        "subscription":{"urls":[{"url":"https://s/","description":"s","endpoints":{"v1":{"path":"{token}"},"bad":3}}]},
        "metadata":{"version":"2.0","lastUpdated":"nonsense"}})"),
                                        "d");
    EXPECT_EQ(c.panels.availableProviders(), QStringList{"vuzuzi"});
    EXPECT_EQ(c.panels.firstUrl(), "https://a");
    ASSERT_EQ(c.proxy.size(), 1);
    EXPECT_EQ(c.proxy[0].port, 1);
    ASSERT_EQ(c.ws.size(), 1);
    // The document gives the timeout as a plain number of milliseconds, and toJson writes it back
    // the same way.
    EXPECT_EQ(c.ws[0].timeout(), std::chrono::milliseconds(250));
    EXPECT_EQ(c.ws[0].toJson()["timeout"], 250);
    EXPECT_EQ(c.ws[0].protocol(), "wss");
    // The document says nothing about pings, so this is the default.
    EXPECT_TRUE(c.ws[0].supportsPing);
    ASSERT_TRUE(c.update);
    // The entry is stored under " Win64 ", so this lookup succeeds only because platform names are
    // trimmed and reduced to one spelling.
    const auto win = c.update->platformInfo();
    ASSERT_TRUE(win);
    // A checksum made only of spaces is treated as missing, which the text form then shows as
    // [missing].
    EXPECT_FALSE(win->sha256);
    EXPECT_EQ(win->toString(), "UpdatePlatformInfo(version: 2, force: false, sha256: [missing])");
    ASSERT_TRUE(c.subscription);
    // The "bad" endpoint is a number, not an object; it is skipped without failing the whole
    // document.
    EXPECT_EQ(c.subscription->urls[0].endpoints.size(), 1);
    EXPECT_EQ(c.metadata.version, "2.0");
    // An unreadable date does not fail the parse; a valid time takes its place.
    EXPECT_TRUE(c.metadata.lastUpdated.isValid());
    EXPECT_EQ(c.toJson()["panels"], doc(R"({"vuzuzi":[{"url":"https://a","description":"A","metadata":{"k":1}}]})"));
    // toJson leaves out the panel type, so whoever stores this form has to keep the type
    // separately.
    EXPECT_FALSE(c.toJson().contains("panelType"));
    EXPECT_EQ(c.proxy[0].toJson(),
              doc(R"({"url":"socks5://h:1","description":"p","protocol":"socks5","host":"h","port":1})"));
}

TEST(PanelConfigurationReading, SkipsProvidersThatAreNotLists)
{
    // Provider "a" holds a string instead of a list and disappears, while "b" survives although
    // its entry has no description.
    const auto p = PanelConfiguration::fromJson(Json::parse(R"({"a":"x","b":[{"url":"u"}]})"), "b");
    EXPECT_EQ(p.availableProviders(), QStringList{"b"});
    EXPECT_EQ(p.firstUrl(), "u");
    EXPECT_EQ(p.toString(), "PanelConfiguration(currentProvider: b, providers: b)");
}

TEST_F(ConfigurationParserTest, FailuresNameTheirCause)
{
    // The empty document is stopped by validation. The others pass that step and fail on a value
    // of the wrong type, so their messages start differently. Only the start is compared, since
    // the rest depends on the detail found.
    struct Case {
        const char *document;
        const char *messageStart;
    } cases[] = {
        {"{}", "Configuration validation failed: ValidationError(field: root"},
        {R"({"panels":{},"panelType":5})", "Failed to parse configuration: "},
        {R"({"proxy":[{"url":"a","description":"b","protocol":"c","port":"x"}]})", "Failed to parse configuration: "},
        {R"({"update":{"latest":{"windows":1}}})", "Failed to parse configuration: "},
        {R"({"subscription":{"enableEncrypt":"yes"}})", "Failed to parse configuration: "},
    };
    for (const auto &c : cases) {
        try {
            parser.parseFromJson(doc(c.document), "d");
            // Records the failure and goes on, so one document that parses does not hide the
            // results of the others.
            ADD_FAILURE() << c.document;
        } catch (const ConfigurationParseException &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.messageStart))) << e.message().toStdString();
            EXPECT_TRUE(e.toString().startsWith("ConfigurationParseException: "));
        }
    }
}

TEST(SubscriptionUrlBuilding, JoinsPathTokenAndFlag)
{
    // Dereferences the result without a check, so the texts passed in must be ones that fromJson
    // accepts.
    const auto read = [](const char *text) { return *SubscriptionUrlInfo::fromJson(Json::parse(text)); };
    // The base ends in a slash and the path has none, but exactly one stands between them in the
    // result. The flag is added with "?" here and with "&" in the "sub?t={token}" case, where the
    // path already has a query.
    EXPECT_EQ(read(R"({"url":"https://s/","endpoints":{"v1":{"path":"{token}"}}})").buildSubscriptionUrl("T", false),
              "https://s/T?flag=meta");
    // Without endpoints the address is returned as it is, with neither token nor flag, whether or
    // not encryption is asked for.
    EXPECT_EQ(read(R"({"url":"https://s"})").buildSubscriptionUrl("T", false), "https://s");
    EXPECT_EQ(read(R"({"url":"https://s"})").buildSubscriptionUrl("T", true), "https://s");
    EXPECT_EQ(
        read(R"({"url":"https://s","endpoints":{"a":{"path":"sub?t={token}"}}})").buildSubscriptionUrl("T", false),
        "https://s/sub?t=T&flag=meta");

    // Neither endpoint is called "v1", so the isEncrypt mark decides which one is the normal one.
    const auto entry =
        read(R"({"url":"https://s","endpoints":{"plain":{"path":"/p"},"enc":{"path":"/e","isEncrypt":true}}})");
    EXPECT_EQ(entry.normalEndpoint()->path, "/p");
    EXPECT_EQ(entry.encryptEndpoint()->path, "/e");
    // Encrypted URLs get their flag from this hook instead of the fixed flag=meta. It is cleared
    // after use because other tests share it.
    setEncryptedFlagEnsurer([](const QString &url) { return url + "?flag=vesk"; });
    EXPECT_EQ(entry.buildSubscriptionUrl("T", true), "https://s/e?flag=vesk");
    setEncryptedFlagEnsurer({});

    const auto named = read(
        R"({"url":"https://s","endpoints":{"x":{"path":"/x","isEncrypt":true},"v1":{"path":"/v1","isEncrypt":true}}})");
    // The name "v1" wins for the normal endpoint even though this one is marked as encrypted.
    EXPECT_EQ(named.normalEndpoint()->path, "/v1");
}

TEST(SubscriptionUrlBuilding, SectionPicksTheEntryAndTheVariant)
{
    const auto info = *SubscriptionInfo::fromJson(Json::parse(R"({"enableEncrypt":false,"urls":[
        {"url":"https://a","endpoints":{"v1":{"path":"/n"}}},
        {"url":"https://b","supportEncrypt":true,"endpoints":{"v1":{"path":"/n"}}}]})"));
    EXPECT_EQ(info.buildSubscriptionUrl("T", false), "https://a/n?flag=meta");
    // Asking for encryption picks the entry with supportEncrypt, although enableEncrypt is false.
    // That entry has only an unmarked endpoint, so the URL still ends in the plain flag=meta.
    EXPECT_EQ(info.buildSubscriptionUrl("T", true), "https://b/n?flag=meta");
    // A section without entries gives no URL at all, not an empty one.
    EXPECT_FALSE(SubscriptionInfo{}.buildSubscriptionUrl("T", true));
}

TEST(RecommendAppReading, DropsUnusableAndRefusesWrongTypes)
{
    // A value that is no object, or an entry without a url, gives nothing and can be skipped. A
    // present field of the wrong type, such as the numeric logo below, throws instead.
    EXPECT_FALSE(RecommendApp::fromJson(Json(3)));
    EXPECT_FALSE(RecommendApp::fromJson(Json::parse(R"({"name":"n"})")));
    // Texts are trimmed, and the absent logo becomes an empty string.
    EXPECT_EQ(RecommendApp::fromJson(Json::parse(R"({"name":" n ","url":" u "})")), (RecommendApp{"n", "", "u"}));
    EXPECT_THROW(RecommendApp::fromJson(Json::parse(R"({"name":"n","url":"u","logo":1})")), json::ReadError);
}

TEST(RemoteConfigTextForms, MaskAddresses)
{
    const ConfigEntry e{"https://panel.example.com/x", "d", std::nullopt};
    // Text forms may end up in logs, so the host must not appear in them.
    EXPECT_FALSE(e.toString().contains("panel.example.com"));
    EXPECT_EQ(canonicalPlatform(" Darwin "), "macos");
    EXPECT_EQ(canonicalPlatform("apk"), "android");
    // A platform name without a known alias is passed through instead of being rejected.
    EXPECT_EQ(canonicalPlatform("beos"), "beos");
}

// The document's own texts are shown as they are, even where they look like placeholders.
TEST_F(ConfigurationParserTest, TextFormsKeepPlaceholderLikeTexts)
{
    // Filling a template by repeated QString::arg calls would take the "%2" inside the provider
    // name for a free slot and put a later value there. The values have to be inserted in one pass
    // for these texts to survive.
    const auto parsed = parser.parseFromJson(
        doc(R"({"panelType":"p%2","panels":{"p%2":[]},"update":{"min_version":"%5","latest":{}}})"), "vuzuzi");
    EXPECT_EQ(parsed.toString(), "ParsedConfiguration(panels: PanelConfiguration(currentProvider: p%2, providers: "
                                 "p%2), proxies: 0, ws: 0, update: %5, subscription: 0)");
}

} // namespace
} // namespace vesk::account
