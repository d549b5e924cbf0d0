// The helper's HTTP surface, driven against the real program on a loopback port.
#include "core_digest.h"
#include "helper_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::helper::testing {
namespace {

// Refusals with an empty body are expected to carry this type too, not only the replies that have
// text.
constexpr const char *kTextUtf8 = "text/plain; charset=utf-8";

class HelperApiTest : public HelperProcessTest {};

TEST_F(HelperApiTest, HostOriginAndSecretDecideTheAnswer)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const std::string port = std::to_string(helper.port());
    const std::string secret = "test-secret";
    struct Case {
        const char *what;
        HeaderList headers;
        int status;
    };
    // A value that is readable but wrong gives 403, while a non-ASCII value or a repeated header
    // gives 400. The "other port" row puts a 1 before the real port, so 4100 would become 14100.
    // That row catches a check that only looks at how the value ends.
    const std::vector<Case> cases{
        {"numeric host", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret}}, 200},
        {"localhost", {{"Host", "localhost:" + port}, {"x-vesk-helper", secret}}, 200},
        {"upper-case host", {{"Host", "LOCALHOST:" + port}, {"x-vesk-helper", secret}}, 403},
        {"host without port", {{"Host", "127.0.0.1"}, {"x-vesk-helper", secret}}, 403},
        {"other port", {{"Host", "127.0.0.1:1" + port}, {"x-vesk-helper", secret}}, 403},
        {"other address", {{"Host", "127.0.0.2:" + port}, {"x-vesk-helper", secret}}, 403},
        {"no host", {{"x-vesk-helper", secret}}, 403},
        {"origin", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret}, {"Origin", "http://127.0.0.1"}}, 403},
        {"last byte differs", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", "test-secreT"}}, 403},
        {"one byte longer", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret + "x"}}, 403},
        {"one byte shorter", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", "test-secre"}}, 403},
        {"no secret", {{"Host", "127.0.0.1:" + port}}, 403},
        {"non-ASCII secret", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", "test-secr\xC3\xA9t"}}, 400},
        {"non-ASCII host", {{"Host", "127.0.0.\xC3\xA9:" + port}, {"x-vesk-helper", secret}}, 400},
        {"tab inside secret", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", "test\tsecret"}}, 403},
        // Only the exact bytes pass: nothing is percent-decoded, and an empty header is still a header.
        {"empty origin", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret}, {"Origin", ""}}, 403},
        {"percent-encoded host", {{"Host", "127.0.0.1%3A" + port}, {"x-vesk-helper", secret}}, 403},
        {"percent-encoded secret byte", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", "test-secre%74"}}, 403},
        {"empty secret", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", ""}}, 403},
        {"header names ignore case", {{"HOST", "127.0.0.1:" + port}, {"X-Vesk-Helper", secret}}, 200},
        {"white space around values", {{"Host", "  127.0.0.1:" + port + "\t"}, {"x-vesk-helper", secret + " "}}, 200},
        {"repeated host",
         {{"Host", "127.0.0.1:" + port}, {"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret}},
         400},
        {"repeated secret", {{"Host", "127.0.0.1:" + port}, {"x-vesk-helper", secret}, {"x-vesk-helper", secret}}, 400},
    };
    for (const auto &c : cases) {
        auto response = rawRequest(helper.port(), "GET", "/ping", c.headers);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.headers["content-type"], kTextUtf8) << c.what;
        // The ping answers the digest the helper expects, which is the test core's only when TOKEN may override it.
        const std::string expected = VESK_ALLOW_TOKEN_OVERRIDE ? helper.coreDigest() : VESK_CORE_SHA256;
        // A refused ping must have an empty body, so the expected digest is not told to a caller
        // without the secret.
        EXPECT_EQ(response.body, c.status == 200 ? expected : "") << c.what;
    }
}

TEST_F(HelperApiTest, WithoutAnySecretEveryRouteRefusesWith403)
{
    HelperProcess helper(folder);
    // With neither an AUTH value nor a secret file there is nothing to compare a header with. The
    // missing secret must then refuse every caller instead of matching one.
    ASSERT_TRUE(helper.start({.auth = std::nullopt}));
    EXPECT_EQ(helper.get("/ping").status, 403);
    EXPECT_EQ(helper.post("/auth").status, 403);
    EXPECT_EQ(helper.get("/logs").status, 403);
    // The name of a route is still recognised before authentication: unknown names stay 404.
    EXPECT_EQ(helper.get("/unknown").status, 404);
}

TEST_F(HelperApiTest, SecretFileIsReadForEveryRequest)
{
    const auto first = folder / "first.auth";
    const auto second = folder / "second.auth";
    // The spaces in front and the CR LF behind are not part of the secret: the plain "test-secret"
    // has to match this file.
    writeSecretFile(first, "  test-secret\r\n");
    writeSecretFile(second, "other-secret\n");
    HelperProcess helper(folder);
    // AUTH set but empty falls through to the file; the first --auth-file that has a value wins.
    ASSERT_TRUE(
        helper.start({.auth = "", .arguments = {"--auth-file", first.string(), "--auth-file", second.string()}}));
    // This succeeds only if the first file was chosen and its value trimmed, since the second file
    // holds a different secret.
    EXPECT_EQ(helper.post("/auth").status, 200);
    EXPECT_EQ(helper.post("/auth").body, "ok");

    // The file is rewritten while the helper runs, without a restart. The old secret must fail and
    // the new one pass on the very next requests, so a value kept from start-up would show here.
    writeFile(first, "rotated-secret");
    EXPECT_EQ(helper.post("/auth").status, 403);
    auto headers = helper.goodHeaders();
    // Index 1 is the secret header in the fixture's list. If the order there changes, this line
    // would overwrite another header instead.
    headers[1].second = "rotated-secret";
    EXPECT_EQ(rawRequest(helper.port(), "POST", "/auth", headers).status, 200);

    // A secret file that someone besides root could read counts as no secret, and the helper says why, once.
    ASSERT_EQ(::chmod(first.c_str(), 0640), 0);
    // The header still holds the right secret, so the file's mode alone causes this refusal. The
    // request is sent twice to show that the complaint is not repeated.
    EXPECT_EQ(rawRequest(helper.port(), "POST", "/auth", headers).status, 403);
    EXPECT_EQ(rawRequest(helper.port(), "POST", "/auth", headers).status, 403);
    // The whole of standard error is compared, so a second copy of the message, or any other
    // output, fails the test.
    EXPECT_EQ(helper.standardError(), "helper: secret file " + first.string() +
                                          " refused: is open to group or others (must be 0600 or 0400)\n");
}

TEST_F(HelperApiTest, AFifoAtTheSecretPathDoesNotStallTheHelper)
{
    const auto fifo = folder / "helper.auth";
    // Opening a FIFO for reading normally blocks until a writer comes, and here none ever does.
    // The mode is 0600, so the refusal can only be about the file type and not about the
    // permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.auth = std::nullopt, .arguments = {"--auth-file", fifo.string()}}));
    EXPECT_EQ(helper.post("/auth").status, 403);
    EXPECT_EQ(helper.standardError(), "helper: secret file " + fifo.string() + " refused: is not a regular file\n");
}

TEST_F(HelperApiTest, AuthFileJoinedWithEqualsIsNotRecognised)
{
    const auto file = folder / "helper.auth";
    writeSecretFile(file, "test-secret");
    HelperProcess helper(folder);
    // The joined form is passed over without an error: the helper starts, but it has no secret, so
    // even the value stored in the file is refused.
    ASSERT_TRUE(helper.start({.auth = std::nullopt, .arguments = {"--auth-file=" + file.string()}}));
    EXPECT_EQ(helper.get("/ping").status, 403);
}

TEST_F(HelperApiTest, RoutesAreTestedByNameThenMethodThenAuthentication)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto good = helper.goodHeaders();
    // The Host is correct here, so a 403 with these headers comes from the secret alone.
    const HeaderList bad{{"Host", "127.0.0.1:" + std::to_string(helper.port())}, {"x-vesk-helper", "wrong"}};
    struct Case {
        const char *method;
        const char *path;
        bool authenticated;
        int status;
    };
    // The checks run in a fixed order: an unknown name gives 404, then a wrong method 400, then a
    // wrong secret 403. So POST /ping with the wrong secret is 400, not 403. Only the first path
    // segment names the route: /ping/extra is a ping, while /pingx is unknown. A query is cut off
    // before the name is compared.
    const std::vector<Case> cases{
        {"POST", "/ping", true, 400},
        {"GET", "/start", true, 400},
        {"HEAD", "/ping", true, 400},
        {"PUT", "/stop", true, 400},
        {"GET", "/nothing", true, 404},
        {"GET", "/nothing", false, 404},
        {"GET", "/", true, 404},
        {"GET", "/Ping", true, 404},
        {"GET", "/pingx", true, 404},
        {"GET", "/ping/extra", true, 200},
        {"GET", "/ping?x=1", true, 200},
        {"GET", "/ping", false, 403},
        {"POST", "/ping", false, 400},
        {"POST", "/stop/x", true, 200},
        {"DELETE", "/logs", false, 400},
        {"GET", "/logs", true, 200},
        {"POST", "/auth/a/b", true, 200},
        {"TRACE", "/auth", true, 400},
        // The absolute form names the same path; only the Host header counts for authentication.
        {"GET", "http://127.0.0.1/ping", true, 200},
        {"GET", "http://elsewhere.example/ping?x", true, 200},
        {"GET", "http://127.0.0.1/ping", false, 403},
        {"POST", "http://127.0.0.1/ping", true, 400},
        {"GET", "http://127.0.0.1", true, 404},
        {"GET", "http://127.0.0.1?/ping", true, 404},
        {"GET", "127.0.0.1:47890", true, 404},
        {"GET", "*", true, 404},
    };
    for (const auto &c : cases) {
        auto response = rawRequest(helper.port(), c.method, c.path, c.authenticated ? good : bad);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " authenticated=" << c.authenticated;
    }
    // Authentication comes before the body: a wrong secret with garbage is 403, not 400.
    auto badJson = bad;
    // The content type is the accepted one, which leaves the secret and the broken body as the
    // only reasons to refuse.
    badJson.emplace_back("Content-Type", "application/json");
    EXPECT_EQ(rawRequest(helper.port(), "POST", "/start", badJson, std::string("{not json")).status, 403);
}

TEST_F(HelperApiTest, RepliesCarryTheirContentTypes)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    auto auth = helper.post("/auth");
    EXPECT_EQ(auth.body, "ok");
    EXPECT_EQ(auth.headers["content-type"], kTextUtf8);
    // No core was started in this test, and a stop with nothing to end still answers 200 with an
    // empty body.
    auto stop = helper.post("/stop");
    EXPECT_EQ(stop.status, 200);
    EXPECT_EQ(stop.body, "");
    EXPECT_EQ(stop.headers["content-type"], kTextUtf8);
    auto logs = helper.get("/logs");
    EXPECT_EQ(logs.status, 200);
    EXPECT_EQ(logs.body, "");
    // Unlike the other replies checked here, the log is sent without a charset.
    EXPECT_EQ(logs.headers["content-type"], "text/plain");
    EXPECT_EQ(helper.get("/ping").headers["content-type"], kTextUtf8);
}

TEST_F(HelperApiTest, StartBodyAndContentTypeRules)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // The body is well formed but its argument list is not allowed, so the reply proves that the
    // body was read without any program being started. The arguments are checked before the file:
    // /nowhere is never reported as missing.
    const std::string refusedArgs = R"({"path":"/nowhere","args":["-f"]})";
    // A start that is understood but refused answers 200 with the reason as its body. Status 400
    // with an empty body is kept for requests that cannot be read as a start.
    const std::string refusal = "invalid args: flag -f missing value";
    struct Case {
        const char *what;
        std::optional<std::string> contentType;
        std::string body;
        int status;
        std::string reply;
    };
    // Where "args" is absent or null, the single string "arg" is used instead: "-d" then lacks its
    // value. With neither member the argument is the empty string, which is why that message ends
    // after the colon. An empty list is different and means no arguments at all. The oversized
    // body is a valid object with a path of 70 × 1024 = 71680 characters, so its size is the only
    // thing wrong with it.
    const std::vector<Case> cases{
        {"no content type", std::nullopt, refusedArgs, 200, refusal},
        {"json with charset", "application/json; charset=utf-8", refusedArgs, 200, refusal},
        {"json in capitals", "Application/JSON", refusedArgs, 200, refusal},
        {"plain text", "text/plain", refusedArgs, 400, ""},
        {"json in another character set", "application/json; charset=utf-16", refusedArgs, 400, ""},
        {"NUL inside the path", "application/json", R"({"path":"/nowhere\u0000/x","args":["-f"]})", 400, ""},
        {"missing path", "application/json", R"({"args":[]})", 400, ""},
        {"not json", "application/json", "{", 400, ""},
        {"empty body", "application/json", "", 400, ""},
        {"array body", "application/json", "[]", 400, ""},
        {"path of wrong type", "application/json", R"({"path":1,"args":[]})", 400, ""},
        {"args element of wrong type", "application/json", R"({"path":"x","args":[1]})", 400, ""},
        {"duplicate path", "application/json", R"({"path":"x","path":"y","args":[]})", 400, ""},
        {"args null is absent", "application/json", R"({"path":"x","arg":"-d","args":null})", 200,
         "invalid args: flag -d missing value"},
        {"no args at all", "application/json", R"({"path":"x"})", 200, "invalid args: disallowed arg: "},
        {"extra member ignored", "application/json", R"({"path":"x","args":["-x","1"],"more":{"a":1}})", 200,
         "invalid args: disallowed arg: -x"},
        {"oversized body", "application/json", R"({"path":")" + std::string(70 * 1024, 'a') + R"(","args":[]})", 400,
         ""},
    };
    for (const auto &c : cases) {
        auto headers = helper.goodHeaders();
        // Without a value the header is left out altogether, which is accepted as JSON; it is not
        // sent empty.
        if (c.contentType)
            headers.emplace_back("Content-Type", *c.contentType);
        auto response = rawRequest(helper.port(), "POST", "/start", headers, c.body);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, c.reply) << c.what;
    }
}

} // namespace
} // namespace vesk::helper::testing
