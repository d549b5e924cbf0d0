/*
 * Covers a subscription profile from its stored JSON to its file on disk, along with the traffic
 * information and override rules it carries. Profile tests use a fixture because URLs pass through
 * a codec that is installed globally; the other suites do not need one. The file tests work below
 * the test home directory and depend on the order of calls, since asking for a profile's file
 * creates it. Failure cases check that bad stored data is reported, not silently replaced.
 */
#include "models/profile.h"
#include "record_test_support.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFileInfo>

namespace vesk::models {
namespace {
using test::expectFailures;
using test::expectFullRoundTrip;
using test::expectRoundTrip;
using test::js;

// A reversible stand-in for the account platform's URL codec.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The codec is shared by the whole process, so it is installed before each test and
        // removed in `TearDown`; otherwise it would leak into later tests. The first function
        // encodes for storage, the second decodes.
        setProfileUrlCodec({[](const QString &url) { return QString::fromLatin1(url.toUtf8().toBase64()); },
                            [](const QString &stored) {
                                auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(),
                                                                              QByteArray::AbortOnBase64DecodingErrors);
                                return decoded ? QString::fromUtf8(*decoded) : stored;
                            }});
    }
    void TearDown() override { setProfileUrlCodec({}); }
};

TEST_F(ProfileTest, RoundTripAndStoredUrl)
{
    Profile p = Profile::normal(QStringLiteral("https://sub.example.org/api?token=secret"), 1700000000123);
    EXPECT_EQ(p.id, QStringLiteral("1700000000123"));
    EXPECT_EQ(p.autoUpdateDuration, std::chrono::hours(24));
    expectRoundTrip(p);
    const Json written = p.toJson();
    // The duration is stored in microseconds: 24 × 3600 × 1000000 = 86400000000, which does not
    // fit in 32 bits.
    EXPECT_EQ(written["autoUpdateDuration"], 86400000000LL);
    EXPECT_NE(written["url"], "https://sub.example.org/api?token=secret");
    // Whether an update is running is not part of the stored form.
    EXPECT_FALSE(written.contains("isUpdating"));

    Profile full = p;
    full.label = QStringLiteral("Home");
    full.currentGroupName = QStringLiteral("Proxy");
    full.lastUpdateDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    full.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    // The default is true, so false shows that the switch is really stored.
    full.autoUpdate = false;
    full.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
    full.unfoldSet.insert(QStringLiteral("Proxy"));
    full.overrideData.enable = true;
    expectFullRoundTrip(full);

    p.url.clear();
    EXPECT_EQ(p.toJson()["url"], "");
    auto plain = Profile::fromJson(js(R"({"id":"1","autoUpdateDuration":1,"url":"http://plain.example/x"})"));
    EXPECT_EQ(plain->url, QStringLiteral("http://plain.example/x"));
    // A URL of the wrong type gives an empty URL and no error, unlike the other fields, where a
    // wrong type fails the profile.
    EXPECT_EQ(Profile::fromJson(js(R"({"id":"1","autoUpdateDuration":1,"url":5})"))->url, QString());
}

TEST_F(ProfileTest, DefaultsAndFailures)
{
    // The fractional duration is cut to 5 microseconds, and the repeated entry in `unfoldSet`
    // counts once.
    auto p = Profile::fromJson(js(R"({"id":"1","autoUpdateDuration":5.9,"unfoldSet":["a","a","b"]})"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->autoUpdate);
    EXPECT_EQ(p->overrideData, OverrideData{});
    EXPECT_EQ(p->autoUpdateDuration.count(), 5);
    EXPECT_EQ(p->unfoldSet.size(), 2);
    EXPECT_FALSE(p->label);
    // The id and the update interval have no default, so leaving out either fails. The nested rows
    // show that paths continue into maps and sub-objects.
    expectFailures<Profile>({
        {R"({"autoUpdateDuration":1})", "id: missing required value"},
        {R"({"id":"1"})", "autoUpdateDuration: missing required value"},
        {R"({"id":"1","autoUpdateDuration":1,"selectedMap":{"g":1}})", "selectedMap.g: expected string"},
        {R"({"id":"1","autoUpdateDuration":1,"unfoldSet":"g"})", "unfoldSet: expected array"},
        {R"({"id":"1","autoUpdateDuration":1,"lastUpdateDate":"soon"})", "lastUpdateDate: invalid date-time"},
        {R"({"id":"1","autoUpdateDuration":1,"autoUpdate":"no"})", "autoUpdate: expected boolean"},
        {R"({"id":"1","autoUpdateDuration":1,"subscriptionInfo":{"total":"1"}})", "subscriptionInfo.total"},
        {R"({"id":"1","autoUpdateDuration":1,"overrideData":{"rule":{"type":"replace"}}})",
         "overrideData.rule.type: `replace` is not one of the supported values: override, added"},
    });
}

TEST_F(ProfileTest, TextFormMasksTheUrl)
{
    Profile p = Profile::normal(QStringLiteral("https://sub.example.org:8443/api?token=secret"), 1);
    const QString text = p.toString();
    // Scheme and host are kept, while port, path and query are dropped. The comma directly after
    // the host proves that the port is gone.
    EXPECT_TRUE(text.contains(QStringLiteral("url: https://sub.example.org,"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    EXPECT_EQ(maskedUrl(QStringLiteral("not a url token")), QStringLiteral("***"));
}

TEST_F(ProfileTest, GetProfileTakesTheFirst)
{
    // The first two share the id `1`; the label makes them distinguishable.
    Profile a = Profile::normal({}, 1), b = Profile::normal({}, 1), c = Profile::normal({}, 2);
    b.label = QStringLiteral("second");
    const QList<Profile> list{a, b, c};
    // The result points into the caller's list and is not a copy, so it is valid only as long as
    // that list keeps its elements in place.
    EXPECT_EQ(getProfile(list, QStringLiteral("1")), &list[0]);
    EXPECT_EQ(getProfile(list, QStringLiteral("3")), nullptr);
    EXPECT_EQ(getProfile(list, std::nullopt), nullptr);
}

TEST_F(ProfileTest, ProfileFile)
{
    const QString dir = QDir(vesk::test::testHome()).filePath(QStringLiteral("x/profiles"));
    const Profile p = Profile::normal({}, 42);
    // Reading the time of a missing file does not create it.
    EXPECT_EQ(profileLastModified(p, dir).value(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir));
    // This call creates the directory and an empty file, so the checks for a missing file have to
    // come before it.
    auto file = getProfileFile(p, dir);
    ASSERT_TRUE(file) << file.error().toStdString();
    EXPECT_EQ(QFileInfo(*file).fileName(), QStringLiteral("42.yaml"));
    EXPECT_EQ(QFileInfo(*file).size(), 0);
    EXPECT_GT(profileLastModified(p, dir).value(), 0);
    // A second call finds the existing file and returns the same path.
    EXPECT_EQ(getProfileFile(p, dir).value(), *file);
}

TEST_F(ProfileTest, ProfileFileRefusesIdsThatAreNoFileName)
{
    // Ids come from the stored configuration: any of these would name a file elsewhere, or the shared providers.
    const QString home = vesk::test::testHome();
    const QString dir = QDir(home).filePath(QStringLiteral("a/b/profiles"));
    for (const QString &id : {QStringLiteral("../../outside"), QStringLiteral(".."), QStringLiteral("_shared"),
                              QStringLiteral("a/b"), QString(), QStringLiteral("x\n")}) {
        // `Profile::normal` makes ids from numbers, so an unsuitable id has to be set afterwards,
        // as if it had been read from storage.
        Profile p = Profile::normal({}, 1);
        p.id = id;
        EXPECT_FALSE(getProfileFile(p, dir).has_value()) << id.toStdString();
        EXPECT_FALSE(profileLastModified(p, dir).has_value()) << id.toStdString();
    }
    // From `a/b/profiles`, the id `../../outside` would lead to `a/outside.yaml`.
    EXPECT_FALSE(QFileInfo::exists(QDir(home).filePath(QStringLiteral("a/outside.yaml"))));
    // The id is refused before the directory is created, so a rejected profile leaves nothing
    // behind.
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST(SubscriptionInfoTest, HeaderValue)
{
    // Keys must match exactly, including case, and a space before the equals sign breaks the
    // match, whereas a space after it is ignored. A repeated key takes the last value even if that
    // is unreadable, so `upload=5;upload=x` ends at 0. Text after a second equals sign is ignored.
    // Hexadecimal and signed integers are accepted, but 9223372036854775808 is one above the
    // 64-bit maximum and counts as unreadable.
    struct Case {
        const char *header;
        SubscriptionInfo expected;
    } cases[] = {
        {"upload=1; download=2; total=3; expire=4", {1, 2, 3, 4}},
        {"upload = 5", {}},
        {"upload= 5", {5, 0, 0, 0}},
        {"Upload=5", {}},
        {"total=1024.0", {}},
        {"upload=5;upload=x", {}},
        {"download=1=2", {0, 1, 0, 0}},
        {"total=-1", {0, 0, -1, 0}},
        {"total=0x10;expire=+7", {0, 0, 16, 7}},
        {"total=9223372036854775808", {}},
        {"", {}},
        {"garbage", {}},
        {"=5;upload=3", {3, 0, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubscriptionInfo::formHString(QString::fromUtf8(c.header)), c.expected) << c.header;
    // Used traffic alone does not make the information non-empty, nor does a negative total; an
    // expiry time does.
    EXPECT_FALSE(SubscriptionInfo::formHString(QStringLiteral("total=-1")).isNotEmpty());
    EXPECT_TRUE((SubscriptionInfo{0, 0, 0, 5}.isNotEmpty()));
    EXPECT_FALSE((SubscriptionInfo{5, 5, 0, 0}.isNotEmpty()));
    // The smallest 64-bit value has no positive counterpart, so a parser that reads the digits
    // first and negates afterwards would overflow here.
    EXPECT_EQ(parseHeaderInteger(u"-9223372036854775808"), std::numeric_limits<qint64>::min());
}

TEST(SubscriptionInfoTest, JsonAndCoreForms)
{
    expectRoundTrip(SubscriptionInfo{1, 2, 3, 4});
    EXPECT_EQ(SubscriptionInfo::fromJson(js(R"({"upload":1.9})"))->upload, 1);
    EXPECT_FALSE(SubscriptionInfo::fromJson(js(R"({"upload":"1"})")));
    // No information from the core is a success without a value, whereas an empty object further
    // down gives a value with all fields zero.
    EXPECT_EQ(subscriptionInfoFormCore(nullptr).value(), std::nullopt);
    // The core's form uses capitalised keys, unlike the stored form.
    const Json core = js(R"({"Upload":1,"Download":2,"Total":3,"Expire":4})");
    EXPECT_EQ(subscriptionInfoFormCore(&core).value(), (SubscriptionInfo{1, 2, 3, 4}));
    const Json empty = Json::object();
    EXPECT_EQ(subscriptionInfoFormCore(&empty).value(), SubscriptionInfo{});
    EXPECT_EQ(SubscriptionInfo{}.toString(),
              QStringLiteral("SubscriptionInfo(upload: 0, download: 0, total: 0, expire: 0)"));
}

TEST(OverrideTest, RunningRulesAndUpdates)
{
    // `a` and `a2` have the same rule text but different ids, so comparisons can tell which list
    // an entry came from.
    const Rule a{QStringLiteral("1"), QStringLiteral("a")}, b{QStringLiteral("2"), QStringLiteral("b")},
        a2{QStringLiteral("3"), QStringLiteral("a")};
    OverrideData data;
    data.rule.addedRules = {a, b};
    data.rule.overrideRules = {a2};
    // Until the override is enabled no rules run, even though both lists are filled.
    EXPECT_TRUE(data.runningRule().isEmpty());
    data.enable = true;
    EXPECT_EQ(data.runningRule(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    OverrideRule switched = data.rule;
    switched.type = OverrideRuleType::override;
    // `updateRules` hands the callback the list selected by `type` and returns a changed copy.
    // With `override` selected, `a` is appended after `a2` and the added rules stay as they were.
    const OverrideRule updated = switched.updateRules(
        [&](const QList<Rule> &current) { return std::optional<QList<Rule>>(current + QList<Rule>{a}); });
    EXPECT_EQ(updated.overrideRules, (QList<Rule>{a2, a}));
    EXPECT_EQ(updated.addedRules, data.rule.addedRules);
    // A callback that returns no list means no change.
    EXPECT_EQ(updated.updateRules([](const QList<Rule> &) { return std::optional<QList<Rule>>(); }), updated);
    OverrideRule back = updated;
    // Switching the type back brings up the other list again, so neither list is lost while it is
    // inactive.
    back.type = OverrideRuleType::added;
    EXPECT_EQ(back.rules(), data.rule.addedRules);

    OverrideData dup;
    dup.enable = true;
    dup.rule.addedRules = {a, a2};
    // Equal rule texts are not merged; both entries run, in list order.
    EXPECT_EQ(dup.runningRule(), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    expectRoundTrip(data);
    EXPECT_EQ(OverrideData::fromJson(js(R"({"enable":true})"))->rule, OverrideRule{});
}

} // namespace
} // namespace vesk::models
