// The pure rules of the unlock check: each service's classification from status codes, bodies and URLs.
#include "account/features/unlock_check/unlock_check_service.h"
#include "app/account/features/unlock_check/unlock_results.h"

#include <gtest/gtest.h>

namespace vesk::account {

namespace {

using namespace unlock_test;

// A null string for calls where the status alone must decide, whatever the body.
const QString none;

TEST(UnlockResultText, NamesEveryFieldAndWritesNullForAbsentOnes)
{
    // An absent field prints as the bare word null, so the text keeps the same five parts in the
    // same order for every result.
    EXPECT_EQ(res(S::netflix, St::failed, std::nullopt, R::httpStatus, QStringLiteral("500_502")).toString(),
              QStringLiteral("UnlockResult(netflix, failed, region=null, reason=httpStatus, detail=500_502)"));
    EXPECT_EQ(res(S::bahamutAnime, St::available, QStringLiteral("TW")).toString(),
              QStringLiteral("UnlockResult(bahamutAnime, available, region=TW, reason=null, detail=null)"));
}

TEST(UnlockParsers, QuotedFieldAndTraceLocation)
{
    struct Case {
        QString body;
        std::optional<QString> value;
    };
    // The search works on raw text, not on parsed JSON. Blanks, tabs and newlines may surround the
    // colon, but the value must be a quoted string that is closed: the number 5 gives nothing and
    // the search does not run on to "y". The key is matched with its closing quote, so regionX is
    // not region. The value comes back as written, SG-x included.
    const QList<Case> fields{
        {QStringLiteral(R"({"region": "SG-x"})"), QStringLiteral("SG-x")},
        {QStringLiteral(R"({"region":"US"})"), QStringLiteral("US")},
        {QStringLiteral("{\"region\" :\n\t \"JP\"}"), QStringLiteral("JP")},
        {QStringLiteral(R"({"region": 5, "x": "y"})"), std::nullopt},
        {QStringLiteral(R"({"region": "unterminated)"), std::nullopt},
        {QStringLiteral(R"({"regionX": "US"})"), std::nullopt},
        {QStringLiteral(R"({"region")"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : fields) {
        EXPECT_EQ(extractQuotedField(c.body, QStringLiteral("region")), c.value) << c.body.toStdString();
    }
    // The carriage return belongs to the line end and must not stay on the value, or HK would fail
    // later region checks.
    EXPECT_EQ(parseTraceLocation(QStringLiteral("fl=1\r\nip=1.2.3.4\r\nloc=HK\r\ntls=1\r\n")), QStringLiteral("HK"));
    // The key has to start its line; a longer key that ends in loc does not count.
    EXPECT_EQ(parseTraceLocation(QStringLiteral("xloc=HK\nfl=1")), std::nullopt);
    // A line that is there but empty gives an empty string, distinct from no line at all. Callers
    // must still reject it as a region.
    EXPECT_EQ(parseTraceLocation(QStringLiteral("loc=")), QString());
}

TEST(UnlockNetflixRules, CdnTitlesAndRegion)
{
    EXPECT_EQ(classifyNetflixCdn(403, none), res(S::netflix, St::unavailable, std::nullopt, R::ipBanned));
    // The country is raised to upper case, so sg and SG give equal results.
    EXPECT_EQ(classifyNetflixCdn(200, QStringLiteral(R"({"targets":[{"location":{"country":"sg"}}]})")),
              res(S::netflix, St::available, QStringLiteral("SG")));
    // No value means that this step decides nothing, which is different from a failed result. An
    // empty target list, a country that is a number and a body of the wrong shape all end here.
    for (const char *body : {R"({"targets":[]})", R"({"targets":[{"location":{"country":1}}]})", R"({"targets":[1]})",
                             R"([{"targets":1}])", "<html>", ""}) {
        EXPECT_EQ(classifyNetflixCdn(200, QString::fromLatin1(body)), std::nullopt) << body;
    }

    struct Titles {
        int first;
        int second;
        NetflixTitlesOutcome outcome;
    };
    // A 403 on either title means blocked, even beside a 200. Otherwise one 200 or 301 is enough
    // to go on to the region, even beside a 500. Two 404s mean originals only, and what remains,
    // such as 500 with 502, is a failure.
    for (const Titles &t :
         {Titles{404, 404, NetflixTitlesOutcome::originalsOnly}, Titles{403, 200, NetflixTitlesOutcome::blocked},
          Titles{404, 403, NetflixTitlesOutcome::blocked}, Titles{200, 404, NetflixTitlesOutcome::checkRegion},
          Titles{500, 301, NetflixTitlesOutcome::checkRegion}, Titles{500, 502, NetflixTitlesOutcome::failed}}) {
        EXPECT_EQ(classifyNetflixTitles(t.first, t.second), t.outcome) << t.first << "/" << t.second;
    }

    struct Location {
        std::optional<QString> header;
        QString region;
    };
    // The region is the first path segment up to a dash, so hk-en gives HK. No header, a relative
    // address, an empty path or nothing before the dash falls back to US.
    for (const Location &l :
         {Location{QStringLiteral("https://www.netflix.com/hk-en/title/80018499"), "HK"},
          Location{QStringLiteral("https://www.netflix.com/jp/title/1"), "JP"}, Location{std::nullopt, "US"},
          Location{QStringLiteral("/title/1"), "US"}, Location{QStringLiteral("https://www.netflix.com/"), "US"},
          Location{QStringLiteral("https://www.netflix.com/-en/x"), "US"}}) {
        EXPECT_EQ(netflixRegionFromLocation(l.header), l.region) << l.header.value_or("(none)").toStdString();
    }
}

TEST(UnlockDisneyRules, StepsGraphqlAndFallback)
{
    // This step yields either a final result or the text the next step needs. std::get throws when
    // the other kind is held, so each line checks the kind as well as the value.
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyDevice(403, none)),
              res(S::disneyPlus, St::unavailable, std::nullopt, R::ipBanned));
    EXPECT_EQ(std::get<QString>(classifyDisneyDevice(200, QStringLiteral(R"({"assertion":"abc"})"))),
              QStringLiteral("abc"));
    // An assertion that is not a string is a bad response; the number must not be turned into text
    // and sent on.
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyDevice(200, QStringLiteral(R"({"assertion":1})"))),
              res(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
    // Either text in the body means banned even though the status is 400 and not 403, so the body
    // must be looked at before the status is reported.
    for (const char *body : {"x forbidden-location y", "<h1>403 ERROR</h1>"}) {
        EXPECT_EQ(std::get<UnlockResult>(classifyDisneyToken(400, QString::fromLatin1(body))),
                  res(S::disneyPlus, St::unavailable, std::nullopt, R::ipBanned));
    }
    EXPECT_EQ(std::get<QString>(classifyDisneyToken(200, QStringLiteral(R"({"refresh_token":"r"})"))),
              QStringLiteral("r"));
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyToken(500, QStringLiteral("oops"))),
              res(S::disneyPlus, St::failed, std::nullopt, R::httpStatus, QStringLiteral("500")));
    EXPECT_TRUE(disneyUnavailableFromUrl(QUrl(QStringLiteral("https://www.disneyplus.com/en-gb/preview"))));
    EXPECT_FALSE(disneyUnavailableFromUrl(QUrl(QStringLiteral("https://www.disneyplus.com/en-gb/home"))));

    // This body has a country in the session part and no support flag, and still counts as
    // available.
    const QString jp = QStringLiteral(R"({"extensions":{"sdk":{"session":{"location":{"countryCode":"JP"}}}}})");
    // The first countryCode is a number and has to be skipped to reach GB, deeper in the data. The
    // flag sits apart from the country, so both are searched for through the whole tree.
    const QString gb =
        QStringLiteral(R"({"data":{"x":[{"countryCode":5},{"countryCode":"GB"}]},"inSupportedLocation":false})");
    const QString fr = QStringLiteral(R"({"a":{"countryCode":"FR","inSupportedLocation":true}})");
    const QString noFlag = QStringLiteral(R"({"countryCode":"DE"})");
    struct Graphql {
        int status;
        QString body;
        bool blocked;
        std::optional<UnlockResult> outcome;
    };
    // The session country wins even when blocked is set. For a country found elsewhere the flag
    // decides: false gives coming soon with the region, or plain unavailable without it when
    // blocked is set, and a missing flag is a bad response. A 201 is as good as a 200. No value
    // leaves the decision to the fallback: a 500 does so even with a usable body, as does a body
    // that is empty, not JSON or without a country.
    for (const Graphql &g : {
             Graphql{200, jp, true, res(S::disneyPlus, St::available, QStringLiteral("JP"))},
             Graphql{200, gb, true, res(S::disneyPlus, St::unavailable)},
             Graphql{200, gb, false, res(S::disneyPlus, St::partial, QStringLiteral("GB"), R::comingSoon)},
             Graphql{201, fr, false, res(S::disneyPlus, St::available, QStringLiteral("FR"))},
             Graphql{200, noFlag, false, res(S::disneyPlus, St::failed, std::nullopt, R::badResponse)},
             Graphql{500, jp, false, std::nullopt},
             Graphql{200, QString(), false, std::nullopt},
             Graphql{200, QStringLiteral(R"({"data":{}})"), false, std::nullopt},
             Graphql{200, QStringLiteral("not json"), false, std::nullopt},
         }) {
        EXPECT_EQ(classifyDisneyGraphql(g.status, g.body, g.blocked), g.outcome) << g.body.toStdString();
    }

    // The fallback reads a page, not JSON, so the field is picked out of the surrounding text and
    // raised to upper case.
    EXPECT_EQ(disneyFallbackRegion(QStringLiteral(R"(... "region": "us" ...)")), QStringLiteral("US"));
    EXPECT_EQ(disneyFallbackRegion(QStringLiteral("<html>")), std::nullopt);
    EXPECT_EQ(disneyGraphqlFallbackMissing(502, QStringLiteral("{}")),
              res(S::disneyPlus, St::failed, std::nullopt, R::httpStatus, QStringLiteral("502")));
    // An empty body is reported by its status even when that is 200, so the detail can read "200"
    // on a failure.
    EXPECT_EQ(disneyGraphqlFallbackMissing(200, QString()),
              res(S::disneyPlus, St::failed, std::nullopt, R::httpStatus, QStringLiteral("200")));
    // Valid JSON that names no country is taken as an answer, namely unavailable; a body that is
    // not JSON proves nothing and is a bad response.
    EXPECT_EQ(disneyGraphqlFallbackMissing(200, QStringLiteral(R"({"errors":[]})")),
              res(S::disneyPlus, St::unavailable));
    EXPECT_EQ(disneyGraphqlFallbackMissing(200, QStringLiteral("<html>")),
              res(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
}

TEST(UnlockYoutubeRules, MarkersStatusAndRegion)
{
    struct Case {
        int status;
        QString body;
        UnlockResult outcome;
    };
    // Holds a region and the refusal text together, so the result must keep CN while saying
    // unavailable.
    const QString unavailable = QStringLiteral(R"("GL":"CN" ... Premium is not available in your country)");
    // The refusal text outranks the status, so it gives the same result with 200 and 403. Without
    // it a 429 is reported as such, although the page names the product. Availability needs a
    // marker, either ad-free in any letter case or the browseId, and the region is only added to
    // it. The element's text is trimmed and raised, so " de " becomes DE; a tag with nothing after
    // it must not be read past its end.
    for (const Case &c : {
             Case{200, QStringLiteral("<html>nothing here</html>"),
                  res(S::youtubePremium, St::failed, std::nullopt, R::badResponse)},
             Case{429, QStringLiteral("<html>YouTube Premium</html>"),
                  res(S::youtubePremium, St::failed, std::nullopt, R::httpStatus, QStringLiteral("429"))},
             Case{200, unavailable,
                  res(S::youtubePremium, St::unavailable, QStringLiteral("CN"), R::regionUnsupported)},
             Case{403, unavailable,
                  res(S::youtubePremium, St::unavailable, QStringLiteral("CN"), R::regionUnsupported)},
             Case{200, QStringLiteral(R"({"countryCode": "us"} Ad-free)"),
                  res(S::youtubePremium, St::available, QStringLiteral("US"))},
             Case{200, QStringLiteral(R"(<span id='country-code'> de </span> "browseId":"SPunlimited")"),
                  res(S::youtubePremium, St::available, QStringLiteral("DE"))},
             Case{200, QStringLiteral(R"(<span id="country-code">)"),
                  res(S::youtubePremium, St::failed, std::nullopt, R::badResponse)},
             // The first element with the id counts, whichever quotes come first.
             Case{200, QStringLiteral(R"(<b id='country-code'>hk</b><i id="country-code">us</i> ad-free)"),
                  res(S::youtubePremium, St::available, QStringLiteral("HK"))},
         }) {
        EXPECT_EQ(classifyYoutubePremium(c.status, c.body), c.outcome) << c.body.toStdString();
    }
}

TEST(UnlockTraceRules, ChatgptAndClaude)
{
    const QString hk = QStringLiteral("fl=1\nloc=HK\n");
    const QString us = QStringLiteral("loc=US\n");
    // The second reply decides and the trace only supplies the region.
    EXPECT_EQ(classifyChatgpt(hk, QStringLiteral(R"({"cookie_requirements":"UNSUPPORTED_COUNTRY"})")),
              res(S::chatgpt, St::unavailable, QStringLiteral("HK"), R::regionUnsupported));
    EXPECT_EQ(classifyChatgpt(us, QStringLiteral("{}")), res(S::chatgpt, St::available, QStringLiteral("US")));
    // Without a trace the result is still available, just with no region.
    EXPECT_EQ(classifyChatgpt(std::nullopt, QStringLiteral("{}")), res(S::chatgpt, St::available));
    // Without the second reply nothing is known about access, so this is a network failure, yet
    // the region already found is kept.
    EXPECT_EQ(classifyChatgpt(us, std::nullopt), res(S::chatgpt, St::failed, QStringLiteral("US"), R::network));

    // Here the trace is the only evidence: its region is looked up among the supported ones, so HK
    // is refused and JP accepted.
    EXPECT_EQ(classifyClaude(hk), res(S::claude, St::unavailable, QStringLiteral("HK"), R::regionUnsupported));
    EXPECT_EQ(classifyClaude(QStringLiteral("loc=jp")), res(S::claude, St::available, QStringLiteral("JP")));
    // A blank value is no region, and without one there is nothing to decide on.
    EXPECT_EQ(classifyClaude(QStringLiteral("loc= \n")), res(S::claude, St::failed, std::nullopt, R::badResponse));
    EXPECT_EQ(classifyClaude(QStringLiteral("<html>")), res(S::claude, St::failed, std::nullopt, R::badResponse));
}

TEST(UnlockGeminiRules, ThreeUpperCaseLettersAfterTheMarker)
{
    struct Case {
        const char *body;
        UnlockResult outcome;
    };
    // The letters must follow the marker and its quote directly and already be upper case; usa is
    // not raised, unlike the two-letter codes in the other rules. The bodies ending after US and U
    // stop short of three letters, so the length has to be checked before reading them.
    for (const Case &c : {
             Case{R"(xx,2,1,200,"USA",1)", res(S::gemini, St::available, QStringLiteral("USA"))},
             Case{R"(,2,1,200,"HKG")", res(S::gemini, St::unavailable, QStringLiteral("HKG"), R::regionUnsupported)},
             Case{R"(,2,1,200,"usa")", res(S::gemini, St::failed, std::nullopt, R::badResponse)},
             Case{R"(,2,1,200,"US)", res(S::gemini, St::failed, std::nullopt, R::badResponse)},
             Case{R"(,2,1,200,"U)", res(S::gemini, St::failed, std::nullopt, R::badResponse)},
             Case{R"(,2,1,200,USA)", res(S::gemini, St::failed, std::nullopt, R::badResponse)},
         }) {
        EXPECT_EQ(classifyGemini(QString::fromLatin1(c.body)), c.outcome) << c.body;
    }
}

TEST(UnlockTiktokRules, TraceThenHomePage)
{
    using P = TiktokProbe;
    // The part before the dash is the region, raised to upper case: sg-x gives SG.
    const QString withRegion = QStringLiteral(R"({"region":"sg-x"})");
    struct Case {
        P trace;
        P home;
        UnlockResult outcome;
    };
    // A 403 or 451 from the trace means unavailable, and the region may then come from the home
    // page. The reverse holds too: the 502 trace still supplies SG while the home page's text
    // makes the decision. A region with no refusal is enough for available. A lone 500 is reported
    // by its status, and with no reply from either probe the cause is the network.
    for (const Case &c : {
             Case{P{{403, QStringLiteral("denied")}}, P{{200, withRegion}},
                  res(S::tiktok, St::unavailable, QStringLiteral("SG"))},
             Case{P{{200, QStringLiteral(R"({"region":"US"})")}}, std::nullopt,
                  res(S::tiktok, St::available, QStringLiteral("US"))},
             Case{std::nullopt, P{{500, QString()}},
                  res(S::tiktok, St::failed, std::nullopt, R::httpStatus, QStringLiteral("500"))},
             Case{std::nullopt, std::nullopt, res(S::tiktok, St::failed, std::nullopt, R::network)},
             Case{P{{502, withRegion}}, P{{200, QStringLiteral("TikTok is not available")}},
                  res(S::tiktok, St::unavailable, QStringLiteral("SG"))},
             Case{P{{451, QString()}}, std::nullopt, res(S::tiktok, St::unavailable)},
         }) {
        EXPECT_EQ(classifyTiktok(c.trace, c.home), c.outcome);
    }
}

TEST(UnlockOtherRules, PrimeVideoSpotifyBilibiliBahamut)
{
    // The restriction wins over the territory in the same body, and the territory is not reported.
    EXPECT_EQ(classifyPrimeVideo(QStringLiteral(R"({"isServiceRestricted":true,"currentTerritory":"US"})")),
              res(S::primeVideo, St::unavailable, std::nullopt, R::regionUnsupported));
    EXPECT_EQ(classifyPrimeVideo(QStringLiteral(R"(x"currentTerritory":"de"y)")),
              res(S::primeVideo, St::available, QStringLiteral("DE")));
    EXPECT_EQ(classifyPrimeVideo(QStringLiteral(R"("currentTerritory": "DE")")),
              res(S::primeVideo, St::failed, std::nullopt, R::badResponse))
        << "the territory must follow the colon directly";

    // Names SE, a different country from the one in the first address, so the result shows which
    // source was used.
    const QString body = QStringLiteral(R"({"countryCode":"SE"})");
    // The first path segment is preferred to the body and is cut at the dash, so hk-zh gives HK.
    EXPECT_EQ(classifySpotify(200, QUrl(QStringLiteral("https://www.spotify.com/hk-zh/select")), body),
              res(S::spotify, St::available, QStringLiteral("HK")));
    // The segment api has three letters but must not pass as a region; the body then supplies SE.
    EXPECT_EQ(classifySpotify(200, QUrl(QStringLiteral("https://www.spotify.com/api/content")), body),
              res(S::spotify, St::available, QStringLiteral("SE")));
    // The refusal text is found whatever its letter case.
    EXPECT_EQ(classifySpotify(200, QUrl(QStringLiteral("https://www.spotify.com/api/x")),
                              QStringLiteral("Spotify is NOT available in your country")),
              res(S::spotify, St::unavailable));
    // A 451 is itself a refusal; another error status such as 500 says nothing about the region
    // and is a failure.
    EXPECT_EQ(classifySpotify(451, QUrl(QStringLiteral("https://www.spotify.com/")), QString()),
              res(S::spotify, St::unavailable));
    EXPECT_EQ(classifySpotify(500, QUrl(QStringLiteral("https://www.spotify.com/")), QString()),
              res(S::spotify, St::failed, std::nullopt, R::httpStatus, QStringLiteral("500")));

    EXPECT_EQ(classifyBilibili(QStringLiteral(R"({"code":0})")), res(S::bilibiliHkMcTw, St::available));
    EXPECT_EQ(classifyBilibili(QStringLiteral(R"({"code":-10403})")),
              res(S::bilibiliHkMcTw, St::unavailable, std::nullopt, R::regionUnsupported));
    // The code must be a number inside an object: the string "0" is not zero, and an array around
    // the right object does not count. An unknown code is a failure, not a refusal.
    for (const char *body : {R"({"code":1})", R"({"code":"0"})", R"([{"code":0}])", "<html>", ""}) {
        EXPECT_EQ(classifyBilibili(QString::fromLatin1(body)),
                  res(S::bilibiliHkMcTw, St::failed, std::nullopt, R::badResponse))
            << body;
    }

    EXPECT_EQ(bahamutDeviceId(QStringLiteral(R"({"deviceid":"d1"})")), QStringLiteral("d1"));
    // A device id that is not a string is treated as absent instead of being converted.
    EXPECT_EQ(bahamutDeviceId(QStringLiteral(R"({"deviceid":1})")), std::nullopt);
    EXPECT_TRUE(bahamutTokenUnlocked(QStringLiteral(R"({"animeSn":1})")));
    EXPECT_FALSE(bahamutTokenUnlocked(QStringLiteral(R"({"error":1})")));
    EXPECT_EQ(bahamutRegion(QStringLiteral(R"(<div data-geo="tw">)")), QStringLiteral("TW"));
    // The attribute needs its closing quote; a page cut off in the middle of the value gives no
    // region.
    EXPECT_EQ(bahamutRegion(QStringLiteral(R"(<div data-geo="tw)")), std::nullopt);
}

TEST(UnlockRegions, OnlyTwoOrThreeLettersAreShownAsARegion)
{
    // Regions come from pages the exit network serves: markup, long texts or digits never become one.
    for (const char *bad : {"<b>x</b>", "ABCD", "U", "1A", "US;", "ÄÖ"}) {
        // Decoded as UTF-8 so that ÄÖ is two letters, which shows that a count of two is not
        // enough and the letters must be A to Z.
        const QString code = QString::fromUtf8(bad);
        SCOPED_TRACE(bad);
        // What a rejected region does depends on its role. Where it is the evidence, as here and
        // for Prime Video, the check fails.
        EXPECT_EQ(classifyClaude(QStringLiteral("loc=") + code),
                  res(S::claude, St::failed, std::nullopt, R::badResponse));
        EXPECT_EQ(classifyPrimeVideo(QStringLiteral("\"currentTerritory\":\"") + code + QLatin1Char('"')),
                  res(S::primeVideo, St::failed, std::nullopt, R::badResponse));
        // Where other evidence has already shown access, as here and for the Netflix CDN, the
        // result stays available and merely has no region.
        EXPECT_EQ(classifyYoutubePremium(200, QStringLiteral("\"GL\":\"") + code + QStringLiteral("\" ad-free")),
                  res(S::youtubePremium, St::available));
        // Netflix's redirect falls back to US, as it does for an address that names no region.
        EXPECT_EQ(
            netflixRegionFromLocation(QStringLiteral("https://www.netflix.com/") + code + QStringLiteral("/title")),
            QStringLiteral("US"));
        EXPECT_EQ(classifyNetflixCdn(200, QStringLiteral(R"({"targets":[{"location":{"country":"%1"}}]})").arg(code)),
                  res(S::netflix, St::available));
        EXPECT_EQ(classifyDisneyGraphql(200, QStringLiteral(R"({"countryCode":"%1"})").arg(code), false), std::nullopt);
        // The dash and what follows are cut off first, so the bad part before it is what gets
        // tested.
        EXPECT_EQ(tiktokRegion(QStringLiteral("\"region\":\"") + code + QStringLiteral("-x\"")), std::nullopt);
        EXPECT_EQ(bahamutRegion(QStringLiteral("data-geo=\"") + code + QLatin1Char('"')), std::nullopt);
    }
    EXPECT_EQ(classifySpotify(200, QUrl(QStringLiteral("https://www.spotify.com/select/x")),
                              QStringLiteral(R"({"countryCode":"se"})")),
              res(S::spotify, St::available, QStringLiteral("SE")))
        << "a first path segment that is no region leaves the region to the body";
}

TEST(UnlockRulesAgainstHostileBodies, NeitherCrashNorDecide)
{
    // Deep nesting, huge bodies and markers at the very end are read without a crash and decide nothing wrongly.
    const QString deep = QString(200000, QLatin1Char('[')) + QString(200000, QLatin1Char(']'));
    // Balanced and valid apart from its depth: 50000 openings of five characters, the 1 and 50000
    // closings, 300001 characters in all. A reader that recursed without a limit could exhaust the
    // stack on it.
    const QString deepObject = QString(50000, QLatin1Char('{')).replace(QLatin1String("{"), QLatin1String("{\"a\":")) +
                               QStringLiteral("1") + QString(50000, QLatin1Char('}'));
    const QString huge = QString(4 * 1024 * 1024, QLatin1Char('x'));
    // The last two bodies end exactly on a marker, so a reader that looks for the value without
    // checking the length would run past the end.
    for (const QString &body :
         {deep, deepObject, huge, QStringLiteral("\"countryCode\""), QStringLiteral(",2,1,200,\"")}) {
        // For the first two rules no decision is the right answer; the single-reply rules after
        // them have to report a failure.
        EXPECT_EQ(classifyNetflixCdn(200, body), std::nullopt);
        EXPECT_EQ(classifyDisneyGraphql(200, body, false), std::nullopt);
        EXPECT_EQ(classifyBilibili(body).status, St::failed);
        EXPECT_EQ(classifyGemini(body).status, St::failed);
        EXPECT_EQ(classifyPrimeVideo(body).status, St::failed);
        EXPECT_EQ(bahamutDeviceId(body), std::nullopt);
        // Only availability is ruled out here; which other status a body gets is left open.
        EXPECT_NE(classifyYoutubePremium(200, body).status, St::available);
    }
}

} // namespace
} // namespace vesk::account
