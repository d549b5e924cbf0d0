/*
 * Checks the HTTP client that the unlock probes share, by scripting replies on a proxy and
 * comparing what the proxy saw with what the client returned. A test first registers replies by
 * method, host and path, then sends a request through the client and reads the recorded requests
 * in order. The cases cover redirects, the headers and cookies carried across them, the cookie
 * jar, the body limit, and failures up to closing or destroying the client. The rules for redirect
 * targets and cookie domains are plain functions and are tested from tables without a proxy.
 */
#include "account/features/unlock_check/unlock_http.h"
#include "app/account/features/unlock_check/unlock_results.h"
#include "support/test_kit.h"

#include "runtime/exceptions.h"
#include "stand-ins/http_kit/scripted_proxy_server.h"
#include "support/virtual_clock.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using stub::HttpRequest;
using stub::ScriptedProxyServer;
using stub::StubReply;
using test::await;
using unlock_test::siteReply;

StubReply redirect(int status, const QByteArray &location)
{
    return siteReply(status, "moved", {{"Location", location}});
}

// Each test gets a new client and so starts with an empty cookie jar; within one test the jar
// carries over from request to request.
class UnlockHttpTest : public ::testing::Test {
protected:
    // Waits for the answer and lets a failed request throw to the caller, which the EXPECT_THROW
    // checks rely on.
    UnlockResponse get(const QString &url, UnlockHeaders headers = {}, bool follow = true)
    {
        return await(http->get(QUrl(url), std::move(headers), follow));
    }

    // Must stay above the client, whose initialiser reads this proxy's port.
    ScriptedProxyServer sites;
    std::shared_ptr<IoUnlockHttp> http = std::make_shared<IoUnlockHttp>(sites.port());
};

TEST_F(UnlockHttpTest, EveryRequestGoesThroughTheProxyWithTheDefaultAgent)
{
    sites.on("GET", "svc.test", "/a", siteReply(404, "gone", {{"X-One", "1"}}));
    const UnlockResponse response = get(QStringLiteral("http://svc.test/a?x=1"));
    EXPECT_EQ(response.statusCode, 404) << "a non-2xx status is an answer, not a failure";
    EXPECT_EQ(response.body, QStringLiteral("gone"));
    // Looked up in lower case although the reply spells it X-One, so callers need not match the
    // server's spelling.
    EXPECT_EQ(response.header(QStringLiteral("x-one")), QStringLiteral("1"));
    EXPECT_EQ(response.url, QUrl(QStringLiteral("http://svc.test/a?x=1")));
    ASSERT_EQ(sites.seen().size(), 1);
    // The recorded target keeps the query, while replies are scripted by path alone: /a also
    // answers /a?x=1.
    EXPECT_EQ(sites.seen()[0].target, QStringLiteral("/a?x=1"));
    EXPECT_EQ(sites.seen()[0].headers.at("user-agent"), IoUnlockHttp::defaultUserAgent.toUtf8());

    get(QStringLiteral("http://svc.test/a"), {{QStringLiteral("user-agent"), QStringLiteral("Probe/1")}});
    EXPECT_EQ(sites.seen()[1].headers.at("user-agent"), "Probe/1");
}

TEST_F(UnlockHttpTest, FollowsTenRedirectsAndReturnsTheEleventh)
{
    // Scripts /r0 to /r11, each pointing to the next. The client asks for /r0 and follows ten
    // redirects, /r1 to /r10, which makes 11 requests; the answer of /r10, pointing to /r11, is
    // then returned as it is. /r11 is scripted too, so one hop too many would show up in the
    // status, the URL and the count.
    for (int i = 0; i <= 11; ++i) {
        sites.on("GET", "hop.test", QStringLiteral("/r%1").arg(i), redirect(302, "/r" + QByteArray::number(i + 1)));
    }
    const UnlockResponse response = get(QStringLiteral("http://hop.test/r0"));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.header(QStringLiteral("location")), QStringLiteral("/r11"));
    EXPECT_EQ(response.url, QUrl(QStringLiteral("http://hop.test/r10")));
    EXPECT_EQ(sites.seen().size(), 11);

    EXPECT_EQ(get(QStringLiteral("http://hop.test/r0"), {}, false).url, QUrl(QStringLiteral("http://hop.test/r0")))
        << "without following, the first answer is the result";
}

TEST_F(UnlockHttpTest, RedirectRulesPerMethodAndStatus)
{
    // Scripted for GET only, so a redirected POST reaches this reply only if it has been turned
    // into a GET.
    sites.on("GET", "m.test", "/end", siteReply(200, "end"));
    // The next method and body are compared only when followed is true; the other rows leave them
    // empty.
    struct Case {
        QByteArray method;
        int status;
        bool followed;
        QByteArray nextMethod;
        QByteArray nextBody;
    };
    // A GET follows 301, 307 and 308. A POST follows only 303, and does so as a GET with no body,
    // so its form data is not sent a second time. A 304 is not a redirect, even when it carries a
    // Location.
    const QList<Case> cases{
        {"GET", 301, true, "GET", ""},  {"GET", 307, true, "GET", ""}, {"GET", 308, true, "GET", ""},
        {"POST", 302, false, "", ""},   {"POST", 307, false, "", ""},  {"POST", 301, false, "", ""},
        {"POST", 303, true, "GET", ""}, {"GET", 304, false, "", ""},
    };
    for (const Case &c : cases) {
        const QString path = QStringLiteral("/from-") + QString::number(c.status);
        sites.on(c.method, "m.test", path, redirect(c.status, "/end"));
        // Requests add up over the rows, so each row measures its own growth: two requests when
        // the redirect is followed, one when it is not.
        const qsizetype before = sites.seen().size();
        const QUrl url(QStringLiteral("http://m.test") + path);
        const UnlockResponse response =
            c.method == "GET" ? await(http->get(url)) : await(http->post(url, "a=1", QStringLiteral("text/plain")));
        // Names the row, such as "POST 303", in any failure reported below it.
        SCOPED_TRACE((c.method + " " + QByteArray::number(c.status)).toStdString());
        EXPECT_EQ(response.statusCode, c.followed ? 200 : c.status);
        ASSERT_EQ(sites.seen().size(), before + (c.followed ? 2 : 1));
        if (c.followed) {
            EXPECT_EQ(sites.seen().last().method, c.nextMethod);
            EXPECT_EQ(sites.seen().last().body, c.nextBody);
            EXPECT_EQ(response.url, QUrl(QStringLiteral("http://m.test/end")));
        }
    }
}

TEST(UnlockRedirectAllowed, OnlyHttpAndNeverDownFromHttps)
{
    struct Case {
        const char *from;
        const char *to;
        bool allowed;
    };
    // Moving up from http to https is allowed and so is staying on either scheme, but https never
    // goes down to http, whatever the case of the scheme's letters. Targets that are neither http
    // nor https are refused from both.
    const Case cases[] = {
        {"http://a.test/", "https://b.test/", true},       {"https://a.test/", "https://b.test/", true},
        {"http://a.test/", "http://b.test/", true},        {"https://a.test/", "http://a.test/", false},
        {"HTTPS://a.test/", "HTTP://a.test/", false},      {"http://a.test/", "ftp://a.test/", false},
        {"https://a.test/", "javascript:alert(1)", false}, {"http://a.test/", "file:///etc/passwd", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(redirectAllowed(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.allowed)
            << c.from << " -> " << c.to;
    }
}

TEST_F(UnlockHttpTest, ARefusedRedirectIsTheResult)
{
    sites.on("GET", "s.test", "/ftp", redirect(302, "ftp://s.test/file"));
    const UnlockResponse response = get(QStringLiteral("http://s.test/ftp"));
    // The refusal does not throw: the caller gets the 302 itself, and no second request is sent.
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(sites.seen().size(), 1);
}

TEST_F(UnlockHttpTest, CredentialsStayWithTheirHostWhileJarCookiesFollowTheirDomain)
{
    // The cookie is set for the parent domain shop.test and the redirect goes to a sibling host,
    // so the second request shows both rules at once: what the caller supplied for a.shop.test and
    // what the jar holds for the whole domain.
    sites.on(
        "GET", "a.shop.test", "/login",
        siteReply(302, "", {{"Set-Cookie", "sid=1; Domain=shop.test; Path=/"}, {"Location", "http://b.shop.test/in"}}));
    sites.on("GET", "b.shop.test", "/in", siteReply(200, "in"));
    get(QStringLiteral("http://a.shop.test/login"), {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret")},
                                                     {QStringLiteral("Cookie"), QStringLiteral("mine=1")},
                                                     {QStringLiteral("X-Keep"), QStringLiteral("yes")}});
    ASSERT_EQ(sites.seen().size(), 2);
    const auto &first = sites.seen()[0].headers;
    EXPECT_EQ(first.at("authorization"), "Bearer secret");
    EXPECT_EQ(first.at("cookie"), "mine=1");
    const auto &second = sites.seen()[1].headers;
    // The change of host drops the caller's Authorization and Cookie headers, while an ordinary
    // header such as X-Keep goes along.
    EXPECT_EQ(second.count("authorization"), 0u);
    EXPECT_EQ(second.at("cookie"), "sid=1") << "the jar's cookie, not the caller's";
    EXPECT_EQ(second.at("x-keep"), "yes");
}

TEST(UnlockCookieDomain, DomainRule)
{
    // key is the domain the cookie is filed under, and nullopt means that the cookie is refused.
    struct Case {
        const char *host;
        const char *domain;
        std::optional<QString> key;
    };
    // An empty domain falls back to the host in lower case; a leading dot, upper case and outer
    // blanks are removed. A single label such as com is refused, as is a domain below the host.
    // The match must fall on a dot: badexample.com ends in the text example.com but is not under
    // it.
    const Case cases[] = {
        {"www.Example.com", "", QStringLiteral("www.example.com")},
        {"www.example.com", "example.com", QStringLiteral("example.com")},
        {"www.example.com", ".Example.COM ", QStringLiteral("example.com")},
        {"example.com", "example.com", QStringLiteral("example.com")},
        {"www.example.com", "com", std::nullopt},
        {"www.example.com", ".com", std::nullopt},
        {"www.example.com", "other.com", std::nullopt},
        {"badexample.com", "example.com", std::nullopt},
        {"example.com", "www.example.com", std::nullopt},
        {"www.example.com", "..", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cookieDomainFor(QString::fromLatin1(c.host), QString::fromLatin1(c.domain)), c.key)
            << c.host << " / " << c.domain;
    }
}

TEST_F(UnlockHttpTest, JarKeepsCookiesByDomainReplacesInPlaceAndDropsRefusedOnes)
{
    // Of these four only two are kept: one for site.test and two for the host itself. Domain=test
    // is a single label and elsewhere.test is not a parent of this host.
    sites.on("GET", "a.site.test", "/set",
             siteReply(200, "",
                       {{"Set-Cookie", "one=1; Domain=.site.test"},
                        {"Set-Cookie", "two=2"},
                        {"Set-Cookie", "tld=x; Domain=test"},
                        {"Set-Cookie", "foreign=x; Domain=elsewhere.test"}}));
    // Written without the leading dot, yet it names the same domain as before, so one=9 takes the
    // place of one=1 instead of being added beside it.
    sites.on("GET", "a.site.test", "/again", siteReply(200, "", {{"Set-Cookie", "one=9; Domain=site.test"}}));
    for (const char *host : {"site.test", "deep.a.site.test", "a.site.test", "other.test"}) {
        sites.on("GET", QString::fromLatin1(host), "/show", siteReply(200));
    }
    get(QStringLiteral("http://a.site.test/set"));
    get(QStringLiteral("http://a.site.test/again"));
    for (const char *host : {"site.test", "deep.a.site.test", "a.site.test", "other.test"}) {
        get(QStringLiteral("http://%1/show").arg(QString::fromLatin1(host)));
    }
    // Takes the last request because a.site.test has also seen /set and /again. A request without
    // a cookie header gives an empty value.
    const auto cookieAt = [&](const char *host) {
        const auto seen = sites.seenAt(QString::fromLatin1(host));
        const auto &headers = seen.last().headers;
        const auto it = headers.find("cookie");
        return it == headers.end() ? QByteArray() : it->second;
    };
    EXPECT_EQ(cookieAt("site.test"), "one=9");
    EXPECT_EQ(cookieAt("deep.a.site.test"), "one=9; two=2") << "a host cookie also reaches the hosts below it";
    EXPECT_EQ(cookieAt("a.site.test"), "one=9; two=2");
    EXPECT_EQ(cookieAt("other.test"), "");
    // The entries are keyed by domain, with site.test still first after its cookie was replaced;
    // neither refused cookie left an entry.
    ASSERT_EQ(http->cookies().size(), 2);
    EXPECT_EQ(http->cookies()[0].first, QStringLiteral("site.test"));
    EXPECT_EQ(http->cookies()[1].first, QStringLiteral("a.site.test"));
}

TEST_F(UnlockHttpTest, BodiesStopAfterFourMebibytesAndDecodeLeniently)
{
    // The body is plain ASCII, so each byte becomes one character and the size of the decoded text
    // can be compared with the byte limit. Reading stops only once the limit has been passed,
    // hence the check for slightly more than the limit.
    sites.on("GET", "big.test", "/", siteReply(200, QByteArray(5 * 1024 * 1024, 'a')));
    const UnlockResponse big = get(QStringLiteral("http://big.test/"));
    EXPECT_GT(big.body.size(), IoUnlockHttp::bodyLimit);
    EXPECT_LE(big.body.size(), IoUnlockHttp::bodyLimit + 64 * 1024) << "at most one chunk past the limit";

    // The bytes ff and fe are not valid UTF-8. They must turn into the replacement character
    // U+FFFD without losing the text on either side.
    sites.on("GET", "bad.test", "/", siteReply(200, QByteArray("ok\xff\xfe!")));
    const UnlockResponse bad = get(QStringLiteral("http://bad.test/"));
    EXPECT_TRUE(bad.body.startsWith(QStringLiteral("ok")));
    EXPECT_TRUE(bad.body.endsWith(QStringLiteral("!")));
    EXPECT_TRUE(bad.body.contains(QChar(0xFFFD)));
}

TEST_F(UnlockHttpTest, TransportFailuresFailTheRequest)
{
    StubReply dropped;
    dropped.drop = true;
    sites.on("GET", "drop.test", "/", dropped);
    EXPECT_THROW(get(QStringLiteral("http://drop.test/")), std::exception);

    // Here the proxy itself cannot be reached, whereas above the proxy accepted the request and
    // then dropped it.
    IoUnlockHttp nowhere(1); // nothing listens on port 1
    EXPECT_THROW(await(nowhere.get(QUrl(QStringLiteral("http://svc.test/")))), std::exception);
}

TEST_F(UnlockHttpTest, CloseAbortsWhatIsInFlightAndRefusesMore)
{
    StubReply slow = siteReply(200, "late");
    slow.delayMs = 60000;
    sites.on("GET", "slow.test", "/", slow);
    Task<UnlockResponse> pending = http->get(QUrl(QStringLiteral("http://slow.test/")));
    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
    // Waits until the proxy has the request, so that close() meets one really in flight and not
    // one still waiting to be sent.
    while (sites.seen().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(sites.seen().size(), 1);
    http->close();
    EXPECT_THROW(await(std::move(pending)), HttpClientException);
    // Closing is lasting: a request made afterwards fails as well, with the same exception type.
    EXPECT_THROW(get(QStringLiteral("http://slow.test/")), HttpClientException);
}

TEST_F(UnlockHttpTest, DestroyingTheClientUnderARequestFailsItSafely)
{
    StubReply slow = siteReply(200, "late");
    slow.delayMs = 60000;
    sites.on("GET", "slow.test", "/", slow);
    Task<UnlockResponse> pending = http->get(QUrl(QStringLiteral("http://slow.test/")));
    // Lets go of the fixture's client while the task is still pending, and without first waiting
    // for the proxy to see the request. The task outlives that reference and must end with an
    // exception, not wait out the 60 second delay.
    http.reset();
    EXPECT_THROW(await(std::move(pending)), HttpClientException);
}

} // namespace
} // namespace vesk::account
