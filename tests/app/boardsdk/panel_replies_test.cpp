/*
 * Checks how replies of two panel families are brought into common models: times, session lists,
 * invite statistics and newly generated invite codes. The inputs are JSON values written in place,
 * with odd entries mixed in, because one bad entry should not spoil a whole list. Most malformed
 * input yields an absent value or an empty list, while certain values, such as a number too large
 * for a date, throw json::ReadError.
 */
#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_session_models.h"

#include <gtest/gtest.h>

namespace vesk::boardsdk {
namespace {

QDateTime replyTime(qint64 seconds)
{
    // Gives a local time, the form parsePanelTime must also return.
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// A JWT whose payload names the session; the signature is never checked.
QString jwtFor(const char *session)
{
    // JWT segments use the URL-safe Base64 alphabet without padding, so the parser has to accept
    // text without trailing equals signs.
    const QByteArray payload =
        json::dump(Json{{"session", session}}).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
}

TEST(PanelTime, NumbersTextsAndIsoDates)
{
    struct Case {
        Json in;
        std::optional<QDateTime> out;
    };
    // Numbers are seconds, and fractions are cut off. Whether a value is positive is judged before
    // the cut: 0.5 becomes second 0, but 0 itself means no time. Text may be a padded number or an
    // ISO date with T or a blank. A boolean is not taken for the number 1.
    const Case cases[] = {{1700000000, replyTime(1700000000)},
                          {1700000000.9, replyTime(1700000000)},
                          {0.5, replyTime(0)},
                          {" 1700000000 ", replyTime(1700000000)},
                          {"2023-11-14T22:13:20Z", replyTime(1700000000)},
                          {"2023-11-14 22:13:20Z", replyTime(1700000000)},
                          {0, std::nullopt},
                          {-5, std::nullopt},
                          {"", std::nullopt},
                          {"soon", std::nullopt},
                          {true, std::nullopt},
                          {nullptr, std::nullopt}};
    for (const auto &c : cases) {
        EXPECT_EQ(parsePanelTime(c.in), c.out) << c.in.dump();
        if (c.out) {
            // Comparing QDateTime values compares instants, so a result in UTC would pass the
            // check above. The time spec needs its own check.
            EXPECT_EQ(parsePanelTime(c.in)->timeSpec(), Qt::LocalTime);
        }
    }
    // A number beyond the supported range is an error, unlike the unusable values above, which
    // just give no time.
    EXPECT_THROW(parsePanelTime(Json(8640000000001LL)), json::ReadError);
    EXPECT_THROW(parsePanelTime(Json(1e20)), json::ReadError);
}

TEST(PanelSessions, V2BoardMarksTheOwnSessionFirst)
{
    // Each key is the session's id, so the entry with the empty key is dropped despite its late
    // login. The entry that is not an object keeps its id and merely lacks details.
    const Json data = {{"a", {{"ip", "1.1.1.1"}, {"login_at", 300}}},
                       {"b", {{"ip", "2.2.2.2"}, {"login_at", 100}, {"auth_data", "other"}}},
                       {"c", "not an object"},
                       {"", {{"login_at", 999}}}};
    const auto byJwt = parseV2BoardSessions(data, QStringLiteral("Bearer ") + jwtFor("b"));
    ASSERT_EQ(byJwt.size(), 3);
    // The session named in the token leads although its login at 100 is older than the 300 of "a".
    // The rest follow by login time, newest first, and those without one come last.
    EXPECT_EQ(byJwt[0].id, QStringLiteral("b"));
    EXPECT_EQ(byJwt[0].isCurrent, true);
    EXPECT_EQ(byJwt[1].id, QStringLiteral("a"));
    EXPECT_EQ(byJwt[1].isCurrent, false);
    EXPECT_EQ(byJwt[2].id, QStringLiteral("c"));
    EXPECT_EQ(byJwt[2].ip, std::nullopt);
    EXPECT_EQ(byJwt[2].loginAt, std::nullopt);

    // Without a session claim the token is matched against "auth_data".
    const auto byAuth = parseV2BoardSessions(data, QStringLiteral("  bearer other"));
    EXPECT_EQ(byAuth[0].id, QStringLiteral("b"));
    // The payload cannot be decoded and matches no "auth_data", so no session is the current one
    // and the newest login, "a" at 300, comes first.
    EXPECT_EQ(parseV2BoardSessions(data, QStringLiteral("x.%%%.y"))[0].id, QStringLiteral("a"));
    // The claim and an equal "auth_data" each mark their session.
    const QString jwt = jwtFor("b");
    Json both = data;
    // Now "a" matches by its "auth_data" and "b" by the claim. Both are current, so the login time
    // decides between them: 300 before 100.
    both["a"]["auth_data"] = jwt.toStdString();
    const auto marked = parseV2BoardSessions(both, jwt);
    ASSERT_EQ(marked.size(), 3);
    EXPECT_EQ(marked[0].id, QStringLiteral("a"));
    EXPECT_EQ(marked[0].isCurrent, true);
    EXPECT_EQ(marked[1].id, QStringLiteral("b"));
    EXPECT_EQ(marked[1].isCurrent, true);
    EXPECT_TRUE(parseV2BoardSessions(Json::array(), std::nullopt).isEmpty());
    EXPECT_TRUE(parseV2BoardSessions(nullptr, std::nullopt).isEmpty());
}

TEST(PanelSessions, VUzuziReadsTheDeviceFromTheTokenName)
{
    // The name is split at its first two bars only, so the device text keeps its own bar:
    // Mozilla|5.0. With a single bar neither part is read, and empty parts count as absent.
    // Entries without an id, or that are no objects, are left out.
    const Json data = Json::array({
        {{"id", 5}, {"name", "veskdev1| 10.0.0.1 |Mozilla|5.0"}, {"created_at", 100}},
        {{"id", 6}, {"name", "veskdev1|no-second-bar"}, {"created_at", 50}, {"last_used_at", 400}},
        {{"id", 7}, {"name", "veskdev1||"}},
        {{"name", "no id"}, {"created_at", 999}},
        "not an object",
    });
    const auto sessions = parseVUzuziSessions(data);
    ASSERT_EQ(sessions.size(), 3);
    // Last use outranks creation when sorting: session 6 was created at 50 but used at 400, so it
    // precedes session 5 with 100. Session 7 has no time and goes last.
    EXPECT_EQ(sessions[0].id, QStringLiteral("6"));
    EXPECT_EQ(sessions[0].ip, std::nullopt);
    EXPECT_EQ(sessions[1].id, QStringLiteral("5"));
    EXPECT_EQ(sessions[1].ip, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(sessions[1].ua, QStringLiteral("Mozilla|5.0"));
    // The list alone cannot tell which session is the user's own, so the flag stays unset, which
    // is not the same as false.
    EXPECT_EQ(sessions[1].isCurrent, std::nullopt);
    EXPECT_EQ(sessions[2].id, QStringLiteral("7"));
    EXPECT_EQ(sessions[2].ip, std::nullopt);
    EXPECT_EQ(sessions[2].ua, std::nullopt);
    EXPECT_TRUE(parseVUzuziSessions(Json::object()).isEmpty());
    // The list is const, so withCurrent() hands back a marked session and leaves the list entry as
    // it was.
    EXPECT_EQ(sessions[1].withCurrent(true).isCurrent, true);
}

TEST(PanelInviteReplies, StatisticsOfBothFamiliesEndAsFiveFigures)
{
    struct Case {
        Json v2board;
        QList<qint64> model;
    };
    // A missing fifth figure is filled from the second, and other gaps become 0: {3, 50} ends as
    // {3, 50, 0, 0, 50}.
    const Case lists[] = {{Json::array({3, 120, 30, 20, 90}), {3, 120, 30, 20, 90}},
                          {Json::array({3, 50}), {3, 50, 0, 0, 50}},
                          {Json::array(), {0, 0, 0, 0, 0}}};
    for (const auto &c : lists) {
        const auto stat = v2board::InviteStat::fromJson(v2board::adaptV2BoardStatList(c.v2board));
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(toModel(v2board::InviteInfo{std::nullopt, *stat}).stat, c.model) << c.v2board.dump();
    }

    struct VCase {
        Json stat;
        Json normalised;
    };
    // The object form is put in a fixed order: registrations, balance, pending, rate, then the
    // balance again. A list of four gets its second figure, 90, appended in the same way. Five
    // figures pass unchanged, and null stays null instead of turning into zeros.
    const VCase vuzuzi[] = {
        {{{"register_count", 3},
          {"commission_balance", 90},
          {"commission_pending_balance", 30},
          {"commission_rate", 20}},
         Json::array({3, 90, 30, 20, 90})},
        {Json::array({3, 90, 30, 20}), Json::array({3, 90, 30, 20, 90})},
        {Json::array({1, 2, 3, 4, 5}), Json::array({1, 2, 3, 4, 5})},
        {nullptr, nullptr},
    };
    for (const auto &c : vuzuzi) {
        // The codes are the same in each round: status 1 becomes true, 2 becomes false, and a
        // boolean is kept, whatever form the statistics take.
        const Json reply = {
            {"data",
             {{"codes", Json::array({{{"status", 1}}, {{"status", 2}}, {{"status", true}}})}, {"stat", c.stat}}}};
        const Json normal = vuzuzi::normalizeInviteData(reply);
        EXPECT_EQ(normal["data"]["stat"], c.normalised) << c.stat.dump();
        EXPECT_EQ(normal["data"]["codes"][0]["status"], Json(true));
        EXPECT_EQ(normal["data"]["codes"][1]["status"], Json(false));
        EXPECT_EQ(normal["data"]["codes"][2]["status"], Json(true));
    }
    // A figure that is text is refused, not counted as 0, so a changed reply format is noticed.
    EXPECT_THROW(vuzuzi::normalizeInviteData({{"data", {{"stat", {{"commission_rate", "x"}}}}}}), json::ReadError);
    // Data that is a list has neither codes nor statistics, and the reply comes back untouched.
    EXPECT_EQ(vuzuzi::normalizeInviteData({{"data", Json::array()}}), (Json{{"data", Json::array()}}));
}

TEST(PanelInviteReplies, TheGeneratedCodeIsTheNewOne)
{
    const auto code = [](const char *text, qint64 created) {
        InviteCodeModel c;
        c.code = QString::fromLatin1(text);
        c.createdAt = replyTime(created);
        return c;
    };
    const QList<InviteCodeModel> before{code("old1", 10), code("old2", 20)};
    // The panel lists the new code anywhere, here last.
    const QList<InviteCodeModel> after{code("old1", 10), code("old2", 20), code("new", 5)};
    // The new code is found by comparing the two lists. Its creation time of 5 is older than both
    // others, so neither the date nor the position can have picked it.
    EXPECT_EQ(generatedCode(before, after)->code, QStringLiteral("new"));
    // When nothing new shows (a panel that reuses codes), the newest by creation time.
    EXPECT_EQ(generatedCode(before, before)->code, QStringLiteral("old2"));
    // An empty list after generating gives null, so callers must check the result before reading
    // the code.
    EXPECT_EQ(generatedCode(before, QList<InviteCodeModel>()), nullptr);
}

} // namespace
} // namespace vesk::boardsdk
