// The unlock check run end to end: every probe through the client and a stand-in proxy that plays each service.
#include "account/features/unlock_check/unlock_check_service.h"
#include "app/account/features/unlock_check/unlock_results.h"
#include "support/test_kit.h"

#include "stand-ins/http_kit/scripted_proxy_server.h"
#include "support/virtual_clock.h"

#include <QDeadlineTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vesk::account {

namespace {

using stub::HttpRequest;
using stub::ScriptedProxyServer;
using stub::StubReply;
using test::await;
using namespace unlock_test;

// Shared between the endpoints and the expected Authorization header, so both sides of that
// comparison always use the same text.
const QString disneyKey = QStringLiteral("abcdefghijklmnopqrstuvwxyz0.0123456789-_abcdefghijklmnopqrstuvwxyzABCDEF");

// Gives each probe hosts of its own under plain http. The host name is what the proxy's replies
// are scripted by and what seenAt looks requests up by, so two services on one host would mix
// their requests. Plain http also keeps paths, headers and bodies readable at the proxy, where
// https would be tunnelled.
UnlockEndpoints loopbackEndpoints()
{
    const auto at = [](const char *host) { return QUrl(QStringLiteral("http://") + QString::fromLatin1(host)); };
    UnlockEndpoints e;
    e.netflixApi = at("api.netflix.test");
    e.netflixWeb = at("www.netflix.test");
    e.disneyApi = at("api.disney.test");
    e.disneyHome = at("disney.test");
    e.disneyWww = at("www.disney.test");
    e.youtube = at("youtube.test");
    e.chatgptWeb = at("chatgpt.test");
    e.chatgptApi = at("api.chatgpt.test");
    e.claude = at("claude.test");
    e.gemini = at("gemini.test");
    e.tiktok = at("tiktok.test");
    e.primeVideo = at("prime.test");
    e.spotify = at("spotify.test");
    e.bilibili = at("bili.test");
    e.bahamut = at("ani.test");
    // Has to be non-empty for the speed-test API to be asked; the title page test clears it to
    // take the other route.
    e.netflixToken = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
    e.disneyKey = disneyKey;
    return e;
}

// Each service as it answers from an exit in Singapore (Disney+ not there yet, Bilibili refusing).
void playSingapore(ScriptedProxyServer &sites)
{
    sites.on("GET", "api.netflix.test", "/netflix/speedtest/v2",
             siteReply(200, R"({"targets":[{"location":{"country":"SG"}}]})"));
    // The values handed out here are carried forward: as1 returns as subject_token in the body of
    // the /token request, and rt1 returns as refreshToken in the GraphQL variables. The request
    // test checks both, so change them together.
    sites.on("POST", "api.disney.test", "/devices", siteReply(200, R"({"assertion":"as1"})"));
    sites.on("POST", "api.disney.test", "/token", siteReply(200, R"({"refresh_token":"rt1"})"));
    sites.on("GET", "disney.test", "/", siteReply(302, "", {{"Location", "http://www.disney.test/sg/home"}}));
    sites.on("GET", "www.disney.test", "/sg/home", siteReply(200, "home"));
    // The country is known but inSupportedLocation is false, and that pair is what the run test
    // expects to become partial with comingSoon.
    sites.on(
        "POST", "api.disney.test", "/graph/v1/device/graphql",
        siteReply(
            200,
            R"({"extensions":{"sdk":{"session":{"inSupportedLocation":false,"location":{"countryCode":"SG"}}}}})"));
    sites.on("GET", "youtube.test", "/premium", siteReply(200, R"("GL":"SG" YouTube Premium)"));
    sites.on("GET", "chatgpt.test", "/cdn-cgi/trace", siteReply(200, "fl=1\nloc=SG\n"));
    sites.on("GET", "api.chatgpt.test", "/compliance/cookie_requirements", siteReply(200, "{}"));
    sites.on("GET", "claude.test", "/cdn-cgi/trace", siteReply(200, "loc=SG\n"));
    sites.on("GET", "gemini.test", "/", siteReply(200, R"(data,2,1,200,"SGP",x)"));
    sites.on("GET", "tiktok.test", "/cdn-cgi/trace", siteReply(200, R"({"region":"SG"})"));
    sites.on("GET", "prime.test", "/", siteReply(200, R"("currentTerritory":"SG")"));
    // A relative Location, resolved against spotify.test, so the next reply has to be scripted on
    // the same host.
    sites.on("GET", "spotify.test", "/api/content/v1/country-selector",
             siteReply(302, "", {{"Location", "/sg-en/select"}}));
    sites.on("GET", "spotify.test", "/sg-en/select", siteReply(200, "ok"));
    // The refusal sits in the JSON code while the HTTP status is 200, so a probe that looked at
    // the status alone would get this one wrong.
    sites.on("GET", "bili.test", "/pgc/player/web/playurl", siteReply(200, R"({"code":-10403})"));
    // The blank and the ampersand are deliberate: the id goes into the next request's query, where
    // it must arrive as a%20b%26c.
    sites.on("GET", "ani.test", "/ajax/getdeviceid.php", siteReply(200, R"({"deviceid":"a b&c"})"));
    sites.on("GET", "ani.test", "/ajax/token.php", siteReply(200, R"({"animeSn":1})"));
    // Lower case here, while the expected region is SG, so the probe has to raise the case.
    sites.on("GET", "ani.test", "/", siteReply(200, R"(<div data-geo="sg">)"));
}

// A test scripts replies on the proxy, runs the whole set with runAll or one probe with check,
// then compares the results and the requests the proxy saw. A host or path that a probe needs must
// be scripted before the run starts.
class UnlockCheckRunTest : public ::testing::Test {
protected:
    // Waits for the whole run before returning, so the callback's reference to the local list
    // stays valid. Results are in the order they were reported, which tests must not take for a
    // fixed service order.
    QList<UnlockResult> runAll(std::function<bool()> isStale = [] { return false; })
    {
        QList<UnlockResult> results;
        await(runUnlockChecks(
            http, [&](const UnlockResult &r) { results << r; }, std::move(isStale), endpoints));
        return results;
    }
    // Runs one probe without the runner around it. The endpoints are passed by value at each call,
    // so a test can clear a token or key between two calls and the next one sees the change.
    UnlockResult check(Task<UnlockResult> (*fn)(UnlockHttpPtr, UnlockEndpoints)) { return await(fn(http, endpoints)); }

    // Must stay above the client: members are initialised in declaration order and the client's
    // initialiser reads the proxy's port. Destruction runs the other way, so the fixture lets go
    // of the client before the proxy goes.
    ScriptedProxyServer sites;
    std::shared_ptr<IoUnlockHttp> http = std::make_shared<IoUnlockHttp>(sites.port());
    UnlockEndpoints endpoints = loopbackEndpoints();
};

TEST_F(UnlockCheckRunTest, EveryServiceDecidedFromItsOwnReplies)
{
    playSingapore(sites);
    const QList<UnlockResult> results = runAll();
    // Stops the test on a wrong count. The lookups below use operator[], which would quietly
    // insert a default result for a service that did not report.
    ASSERT_EQ(results.size(), unlockServiceCount);
    std::map<S, UnlockResult> byService;
    for (const UnlockResult &r : results) {
        // emplace refuses a key it already holds, so a service that reported twice fails here
        // instead of hiding another's absence behind a correct total.
        EXPECT_TRUE(byService.emplace(r.service, r).second) << "one result per service";
    }
    const QString sg = QStringLiteral("SG");
    EXPECT_EQ(byService[S::netflix], res(S::netflix, St::available, sg));
    EXPECT_EQ(byService[S::disneyPlus], res(S::disneyPlus, St::partial, sg, R::comingSoon));
    EXPECT_EQ(byService[S::youtubePremium], res(S::youtubePremium, St::available, sg));
    EXPECT_EQ(byService[S::chatgpt], res(S::chatgpt, St::available, sg));
    EXPECT_EQ(byService[S::claude], res(S::claude, St::available, sg));
    // Gemini's three-letter code is passed on as it came, not shortened to two letters like the
    // others.
    EXPECT_EQ(byService[S::gemini], res(S::gemini, St::available, QStringLiteral("SGP")));
    EXPECT_EQ(byService[S::tiktok], res(S::tiktok, St::available, sg));
    EXPECT_EQ(byService[S::primeVideo], res(S::primeVideo, St::available, sg));
    EXPECT_EQ(byService[S::spotify], res(S::spotify, St::available, sg));
    EXPECT_EQ(byService[S::bilibiliHkMcTw],
              res(S::bilibiliHkMcTw, St::unavailable, std::nullopt, R::regionUnsupported));
    EXPECT_EQ(byService[S::bahamutAnime], res(S::bahamutAnime, St::available, sg));
}

TEST_F(UnlockCheckRunTest, RequestsCarryTheStatedPathsQueriesHeadersAndBodies)
{
    playSingapore(sites);
    runAll();

    const auto cdn = sites.seenAt(QStringLiteral("api.netflix.test"));
    ASSERT_EQ(cdn.size(), 1);
    EXPECT_EQ(cdn[0].target, QStringLiteral("/netflix/speedtest/v2?https=true&token=") + endpoints.netflixToken +
                                 QStringLiteral("&urlCount=5"));

    const auto disney = sites.seenAt(QStringLiteral("api.disney.test"));
    // The indexes below rely on the order of the sign-in: 0 is /devices, 1 is /token and 2 is the
    // GraphQL request. Each needs a value from the reply before it, so the order cannot change.
    ASSERT_EQ(disney.size(), 3);
    for (const auto &request : disney) {
        EXPECT_EQ(request.headers.at("authorization"), "Bearer " + disneyKey.toUtf8());
    }
    EXPECT_EQ(disney[0].body,
              R"({"deviceFamily":"browser","applicationRuntime":"chrome","deviceProfile":"windows","attributes":{}})");
    EXPECT_EQ(disney[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(disney[1].headers.at("content-type"), "application/x-www-form-urlencoded");
    // The form is compared as one string, so the field order (alphabetical) and the escaping are
    // fixed too; each colon in the urn values is sent as %3A.
    EXPECT_EQ(disney[1].body, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&latitude=0&"
                              "longitude=0&platform=browser&subject_token=as1&subject_token_type="
                              "urn%3Abamtech%3Aparams%3Aoauth%3Atoken-type%3Adevice");
    // Only the variables part is searched for, which leaves the rest of the GraphQL body free to
    // change without breaking this test.
    EXPECT_NE(disney[2].body.indexOf(R"("variables":{"input":{"refreshToken":"rt1"}})"), -1);
    EXPECT_EQ(sites.seenAt(QStringLiteral("www.disney.test")).first().headers.count("authorization"), 0u)
        << "the key never leaves the device API host";

    EXPECT_EQ(sites.seenAt(QStringLiteral("bili.test"))[0].target,
              QStringLiteral("/pgc/player/web/playurl?avid=18281381&cid=29892777&qn=0&type=&otype=json&ep_id=183799&"
                             "fourk=1&fnver=0&fnval=16&module=bangumi"));
    const auto ani = sites.seenAt(QStringLiteral("ani.test"));
    ASSERT_EQ(ani.size(), 3);
    // The scripted id was "a b&c". Sent unescaped, its ampersand would end the device parameter
    // and start a new one named c.
    EXPECT_EQ(ani[1].target, QStringLiteral("/ajax/token.php?adID=89422&sn=37783&device=a%20b%26c"));
    for (const auto &request : ani) {
        EXPECT_TRUE(request.headers.at("user-agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    }
    EXPECT_EQ(sites.seenAt(QStringLiteral("youtube.test"))[0].target, QStringLiteral("/premium?hl=en"));
    EXPECT_EQ(sites.seenAt(QStringLiteral("spotify.test"))[0].target,
              QStringLiteral("/api/content/v1/country-selector?platform=web&format=json"));
}

TEST_F(UnlockCheckRunTest, NetflixFromTheTitlePages)
{
    // A 403 from the speed-test API decides at once.
    sites.on("GET", "api.netflix.test", "/netflix/speedtest/v2", siteReply(403, ""));
    EXPECT_EQ(check(&checkNetflix), res(S::netflix, St::unavailable, std::nullopt, R::ipBanned));
    // The title pages have no scripted reply yet, and the empty list shows that none was asked for
    // after the 403.
    EXPECT_TRUE(sites.seenAt(QStringLiteral("www.netflix.test")).isEmpty());

    // Without a token the speed-test API is not asked; the titles then decide, and the region comes from the
    // unfollowed redirect of a third title.
    endpoints.netflixToken.clear();
    // One row of title page answers: first and second are the statuses of the two deciding titles,
    // and location is the redirect of the third. Without a location the third title answers 200.
    struct Case {
        int first;
        int second;
        std::optional<QByteArray> location;
        UnlockResult outcome;
    };
    // Two 404s mean originals only, while a 403 beside a 200 is still unavailable. Two server
    // errors fail with both statuses joined, 500 and 502 giving 500_502. One 200 is enough for
    // available: the region then comes from the start of the redirect path, hk-en giving HK, and
    // is US when there is no redirect.
    for (const Case &c : {
             Case{404, 404, std::nullopt, res(S::netflix, St::partial, std::nullopt, R::originalsOnly)},
             Case{403, 200, std::nullopt, res(S::netflix, St::unavailable)},
             Case{500, 502, std::nullopt,
                  res(S::netflix, St::failed, std::nullopt, R::httpStatus, QStringLiteral("500_502"))},
             Case{200, 404, QByteArray("https://www.netflix.test/hk-en/title/80018499"),
                  res(S::netflix, St::available, QStringLiteral("HK"))},
             Case{200, 404, std::nullopt, res(S::netflix, St::available, QStringLiteral("US"))},
         }) {
        // Scripting a path again replaces its earlier reply, which is what lets the rows share one
        // proxy.
        sites.on("GET", "www.netflix.test", "/title/81280792", siteReply(c.first, ""));
        sites.on("GET", "www.netflix.test", "/title/70143836", siteReply(c.second, ""));
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (c.location) {
            headers.append({"Location", *c.location});
        }
        sites.on("GET", "www.netflix.test", "/title/80018499", siteReply(c.location ? 301 : 200, "", headers));
        EXPECT_EQ(check(&checkNetflix), c.outcome) << c.first << "/" << c.second;
    }
    // The single request is the one answered with 403 at the start, so no row asked the API once
    // the token was cleared.
    EXPECT_EQ(sites.seenAt(QStringLiteral("api.netflix.test")).size(), 1);
    EXPECT_TRUE(sites.seenAt(QStringLiteral("www.netflix.test")).last().target.endsWith(QLatin1String("80018499")));
}

// The stages run in order on one proxy, and each changes only the replies it names. The /devices,
// /token and preview replies set up first therefore serve the later stages as well.
TEST_F(UnlockCheckRunTest, DisneyFallsBackToTheHomePageRegion)
{
    sites.on("POST", "api.disney.test", "/devices", siteReply(200, R"({"assertion":"a"})"));
    sites.on("POST", "api.disney.test", "/token", siteReply(200, R"({"refresh_token":"r"})"));
    sites.on("GET", "disney.test", "/", siteReply(302, "", {{"Location", "http://www.disney.test/preview"}}));
    sites.on("GET", "www.disney.test", "/preview", siteReply(200, ""));
    // This session has a country but no inSupportedLocation at all, and the expected result is
    // available, so a missing flag must not be read as false.
    sites.on("POST", "api.disney.test", "/graph/v1/device/graphql",
             siteReply(200, R"({"extensions":{"sdk":{"session":{"location":{"countryCode":"JP"}}}}})"));
    EXPECT_EQ(check(&checkDisneyPlus), res(S::disneyPlus, St::available, QStringLiteral("JP")))
        << "JP wins over a preview home page";

    sites.on("POST", "api.disney.test", "/graph/v1/device/graphql", siteReply(200, R"({"data":{}})"));
    // With no country in the GraphQL answer, the region is read from the www home page. The blank
    // after the colon and the lower-case gb must both be coped with, giving GB.
    sites.on("GET", "www.disney.test", "/", siteReply(200, R"({"region": "gb"})"));
    EXPECT_EQ(check(&checkDisneyPlus), res(S::disneyPlus, St::available, QStringLiteral("GB")));

    sites.on("GET", "www.disney.test", "/", siteReply(200, "<html>"));
    EXPECT_EQ(check(&checkDisneyPlus), res(S::disneyPlus, St::unavailable))
        << "a 2xx GraphQL answer without a country and no region on the home page";

    // Without the build's key no request is sent at all.
    endpoints.disneyKey.clear();
    // The proxy still holds the requests of the earlier stages, so the check compares counts and
    // cannot ask for an empty list.
    const qsizetype before = sites.seen().size();
    EXPECT_EQ(check(&checkDisneyPlus), res(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
    EXPECT_EQ(sites.seen().size(), before);
}

TEST_F(UnlockCheckRunTest, TransportFailuresBecomeNetworkResults)
{
    StubReply dropped;
    dropped.drop = true;
    // Scripts each path on each host, although a probe uses only its own, such as /premium for
    // YouTube. The spare entries are never asked for and save a table of pairs.
    for (const char *host : {"youtube.test", "claude.test", "gemini.test", "prime.test", "bili.test", "ani.test"}) {
        sites.on("GET", QString::fromLatin1(host), "/premium", dropped);
        sites.on("GET", QString::fromLatin1(host), "/cdn-cgi/trace", dropped);
        sites.on("GET", QString::fromLatin1(host), "/", dropped);
        sites.on("GET", QString::fromLatin1(host), "/pgc/player/web/playurl", dropped);
        sites.on("GET", QString::fromLatin1(host), "/ajax/getdeviceid.php", dropped);
    }
    for (auto fn :
         {&checkYoutubePremium, &checkClaude, &checkGemini, &checkPrimeVideo, &checkBilibiliHkMcTw, &checkBahamut}) {
        const UnlockResult r = check(fn);
        EXPECT_EQ(r.status, St::failed) << r.toString().toStdString();
        EXPECT_EQ(r.reason, R::network) << r.toString().toStdString();
    }
    // Bahamut's region step is optional: its failure leaves the region empty.
    sites.on("GET", "ani.test", "/ajax/getdeviceid.php", siteReply(200, R"({"deviceid":"d"})"));
    // The home page of ani.test is still scripted to drop. The two results below differ only in
    // the token reply: one without animeSn means unavailable, while the bare word, which is not
    // even JSON, is enough for available.
    sites.on("GET", "ani.test", "/ajax/token.php", siteReply(200, "nope"));
    EXPECT_EQ(check(&checkBahamut), res(S::bahamutAnime, St::unavailable));
    sites.on("GET", "ani.test", "/ajax/token.php", siteReply(200, "animeSn"));
    EXPECT_EQ(check(&checkBahamut), res(S::bahamutAnime, St::available));
}

TEST_F(UnlockCheckRunTest, ASilentServiceTimesOutWithoutHoldingBackTheOthers)
{
    // Created before the run so that the probes' time limits are measured on it; time then moves
    // only when the test advances it.
    test::VirtualClock clock;
    playSingapore(sites);
    StubReply silent = siteReply(200, "loc=US");
    // An hour's delay, so the reply cannot arrive during the test and only the time limit can end
    // this probe.
    silent.delayMs = 3600 * 1000;
    sites.on("GET", "claude.test", "/cdn-cgi/trace", silent);

    QList<UnlockResult> results;
    // The run is under way from this call on, without being awaited, as the loop below collects
    // results before the await. The list is declared first because the callback writes to it until
    // the run ends.
    Task<void> run = runUnlockChecks(
        http, [&](const UnlockResult &r) { results << r; }, [] { return false; }, endpoints);
    // Counts real time, unlike the virtual clock, so a probe that never reports ends the loop and
    // fails the assertion instead of hanging the test.
    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
    while (results.size() < unlockServiceCount - 1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(results.size(), unlockServiceCount - 1) << "the others answer without the clock moving";
    EXPECT_FALSE(run.isReady());

    // Pins the limit from both sides: at 9,990 ms nothing more may have been reported, and the
    // next 10 ms bring the clock to 10,000 ms, where the silent probe is given up.
    clock.advance(std::chrono::milliseconds(9990));
    EXPECT_EQ(results.size(), unlockServiceCount - 1);
    clock.advance(std::chrono::milliseconds(10));
    await(std::move(run), &clock, std::chrono::seconds(1));
    ASSERT_EQ(results.size(), unlockServiceCount);
    EXPECT_EQ(results.last(), res(S::claude, St::failed, std::nullopt, R::timeout));
}

TEST_F(UnlockCheckRunTest, AStaleRunReportsNothing)
{
    playSingapore(sites);
    // The replies are all scripted, so the empty list comes from the staleness check alone. The
    // run must still finish, or the await inside runAll would not return.
    EXPECT_TRUE(runAll([] { return true; }).isEmpty());
}

TEST_F(UnlockCheckRunTest, AClosedClientEndsEveryCheckAsAFailure)
{
    playSingapore(sites);
    // Closed before the run starts. The sites would answer if asked, so the failures can only come
    // from the client, and each service must still get its result rather than be left out.
    http->close();
    const QList<UnlockResult> results = runAll();
    ASSERT_EQ(results.size(), unlockServiceCount);
    for (const UnlockResult &r : results) {
        EXPECT_EQ(r.status, St::failed) << r.toString().toStdString();
        EXPECT_EQ(r.reason, R::network) << r.toString().toStdString();
    }
    EXPECT_TRUE(sites.seen().isEmpty());
}

} // namespace
} // namespace vesk::account
