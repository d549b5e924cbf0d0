/*
 * Tests a client that looks up, registers and flags users over HTTP and has to read loosely typed
 * replies. The coercion and hash tests call static functions and need no network. The fixture
 * tests give the service and a local stub the same key, script the stub's answers by function
 * name, await the service's task and then read the requests the stub recorded. Where waiting
 * matters, a virtual clock is passed to await, and retry pauses and time-outs are measured on that
 * clock.
 */
#include "account/services/supabase_service.h"
#include "log/board_logger.h"
#include "stand-ins/routing_backend/stub_routing_backend_control.h"
#include "support/log_lines.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QTcpServer>

#include <gtest/gtest.h>

// The routing backend's client against the stand-in backend: headers, bodies, coercions, retries and time-outs.
namespace vesk::account {
namespace {

using test::await;

const QString apiKey = QStringLiteral("anon-key-123");
// Keys the hash that stands for an address; the same address under another pepper gives another
// uid.
const QString pepper = QStringLiteral("pepper-0123456789abcdef0123456789abcdef0123456789abcdef0123456789");

QString header(const nlohmann::ordered_json &request, const char *name)
{
    // A header that was not sent reads as an empty string, so the comparison fails with a readable
    // difference. The name must match exactly, which is why callers pass it in lower case.
    return QString::fromStdString(request["headers"].value(name, std::string()));
}

TEST(SupabaseCoercion, ModeReplies)
{
    // Numbers are cut toward zero, so 1.9 gives 1 and -0.5 gives 0, and text is trimmed before it
    // is read. A list or object is read through its first value, also when nested: [[1]] gives 1.
    // Booleans, empty containers and 1e300, which no qint64 can hold, give no mode.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"null", std::nullopt},
        {"1", 1},
        {"2", 2},
        {"1.9", 1},
        {"-0.5", 0},
        {"\" 1 \"", 1},
        {"\"\"", std::nullopt},
        {"\"x\"", std::nullopt},
        {"[]", std::nullopt},
        {"[0]", 0},
        {"[{\"mode\":\"1\"}]", 1},
        {"[{}]", std::nullopt},
        {"{}", std::nullopt},
        {"{\"a\":1,\"b\":0}", 1},
        {"true", std::nullopt},
        {"[[1]]", 1},
        {"1e300", std::nullopt},
    };
    for (const auto &[reply, mode] : cases)
        EXPECT_EQ(SupabaseService::coerceMode(Json::parse(reply)), mode) << reply;
}

TEST(SupabaseCoercion, FlagReplies)
{
    // Text is on for t, true and 1, after trimming and whatever the case; "yes" is off. Only the
    // first value of a container counts, so [false, true] is off.
    const std::pair<const char *, bool> cases[] = {
        {"true", true},
        {"false", false},
        {"1", true},
        {"0", false},
        {"0.0", false},
        {"\"T\"", true},
        {"\" true \"", true},
        {"\"yes\"", false},
        {"\"1\"", true},
        {"[]", false},
        {"{}", false},
        {"null", false},
        {"[{\"f\":true}]", true},
        {"[{}]", false},
        {"{\"a\":\"t\"}", true},
        {"[false, true]", false},
    };
    for (const auto &[reply, flag] : cases)
        EXPECT_EQ(SupabaseService::coerceFlag(Json::parse(reply)), flag) << reply;
}

TEST(SupabaseHash, NormalisedAddressesShareOneKey)
{
    const QString key = SupabaseService::hashEmail(QStringLiteral("User@Example.com"), pepper);
    // HMAC-SHA256 gives 32 bytes, and base64 turns each started group of 3 into 4 characters: 11
    // groups, 44 characters.
    EXPECT_EQ(key.size(), 44);
    // Blanks around the address and its letter case must not count, or one user would end up under
    // several uids.
    EXPECT_EQ(SupabaseService::hashEmail(QStringLiteral("  user@example.COM \t"), pepper), key);
    EXPECT_NE(SupabaseService::hashEmail(QStringLiteral("user@example.com"), QStringLiteral("other")), key);
    // A value computed independently: HMAC-SHA256 under "key" of the normalised address, standard base64.
    EXPECT_EQ(SupabaseService::hashEmail(QStringLiteral("The Quick Brown Fox Jumps Over The Lazy Dog "),
                                         QStringLiteral("key")),
              QStringLiteral("dIa9cOZXSidVuOpNrrKD3mXafmsFVFOAfRVy1yWZz+8="));
}

// Not configured is an answer like any other: nothing is logged here, the source-mode manager decides what it means.
TEST(SupabaseService, NotConfiguredAnswersAtOnceWithoutRequestsOrLogLines)
{
    const auto lines = std::make_shared<test::LogLines>();
    // Installed before the service exists, and the inner block ends the service before the logger
    // is reset, so lines from its construction and destruction would be caught too.
    BoardLogger::install(lines);
    {
        // The missing base address alone makes the service unconfigured; key and pepper are given.
        SupabaseService service({QString(), apiKey, pepper});
        EXPECT_FALSE(service.isConfigured());
        // The failed flag stays false, which keeps "not configured" apart from a request that went
        // wrong.
        EXPECT_EQ(await(service.queryUserBuiltin(QStringLiteral("a@b.c"))), (UserLookupResult{std::nullopt, false}));
        EXPECT_FALSE(await(service.syncUser(QStringLiteral("a@b.c"), 1)));
        EXPECT_FALSE(await(service.isDualOssEnabled()));
    }
    BoardLogger::install(nullptr);
    EXPECT_TRUE(lines->all.isEmpty()) << lines->all.join(u'\n').toStdString();
}

// Backend and service are built anew for each test, so no script, user or recorded request carries
// over. The order of the members matters: the service takes its address from the backend, which
// must therefore be declared first and is destroyed last.
class SupabaseAgainstBackend : public ::testing::Test {
protected:
    test::StubRoutingBackend backend{apiKey};
    // The extra slash at the end must not show in the request target, which the registration test
    // compares exactly.
    SupabaseService service{{backend.baseUrl() + QStringLiteral("/"), apiKey, pepper}};
};

TEST_F(SupabaseAgainstBackend, RegistersThenFindsTheUserWithTheHeaders)
{
    EXPECT_EQ(await(service.queryUserBuiltin(QStringLiteral("New@Example.com"))),
              (UserLookupResult{std::nullopt, false}));
    EXPECT_TRUE(await(service.syncUser(QStringLiteral(" New@Example.com "), 1)));
    EXPECT_EQ(await(service.queryUserBuiltin(QStringLiteral("new@example.com"))), (UserLookupResult{1, false}));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Index 1 is the registration; the lookups before and after it are 0 and 2.
    const auto &registration = requests[1];
    EXPECT_EQ(registration["target"], "/rest/v1/rpc/user_register");
    EXPECT_EQ(header(registration, "apikey"), apiKey);
    EXPECT_EQ(header(registration, "authorization"), "Bearer " + apiKey);
    EXPECT_EQ(header(registration, "content-type"), "application/json");
    const Json body = Json::parse(registration["body"].get<std::string>());
    // The address is sent as typed, blanks and capitals included, while the uid comes from its
    // normalised form. That is why the lookup in lower case finds this user.
    EXPECT_EQ(body["p_data"], " New@Example.com ");
    EXPECT_EQ(body["p_v"], 1);
    EXPECT_EQ(body["p_uid"], SupabaseService::hashEmail("new@example.com", pepper).toStdString());
    EXPECT_EQ(backend.users().begin().value()["email"], " New@Example.com ");
}

TEST_F(SupabaseAgainstBackend, LookupShapesAndFailures)
{
    struct Case {
        nlohmann::ordered_json script;
        UserLookupResult expected;
    };
    // An empty list, an empty body and an empty text mean an unknown user, not a failure. An error
    // status or a dropped connection is a failure even if the body holds a usable mode, as the 404
    // with 1 shows.
    const Case cases[] = {
        {{{"json", {{{"mode", "1"}}}}}, {1, false}},
        {{{"json", nlohmann::ordered_json::array()}}, {std::nullopt, false}},
        {{{"body", ""}}, {std::nullopt, false}},
        {{{"json", ""}}, {std::nullopt, false}},
        {{{"json", 2}}, {2, false}},
        {{{"status", 500}, {"json", {{"message", "down"}}}}, {std::nullopt, true}},
        {{{"status", 404}, {"json", 1}}, {std::nullopt, true}},
        {{{"drop", true}}, {std::nullopt, true}},
    };
    for (const Case &c : cases) {
        backend.script({{"user_lookup", c.script}});
        EXPECT_EQ(await(service.queryUserBuiltin(QStringLiteral("a@b.c"))), c.expected) << c.script.dump();
    }
    // A wrong key is refused like any other failure.
    SupabaseService wrong({backend.baseUrl(), QStringLiteral("nope"), pepper});
    backend.script({{"user_lookup", nullptr}});
    EXPECT_TRUE(await(wrong.queryUserBuiltin(QStringLiteral("a@b.c"))).failed);
}

TEST_F(SupabaseAgainstBackend, FlagFollowsTheBackend)
{
    EXPECT_FALSE(await(service.isDualOssEnabled()));
    backend.setFlag("T");
    EXPECT_TRUE(await(service.isDualOssEnabled()));
    // The reply is unwrapped twice, from the list to the object and from there to its value 1,
    // which is on.
    backend.setFlag(nlohmann::ordered_json::array({{{"app_get_flag", 1}}}));
    EXPECT_TRUE(await(service.isDualOssEnabled()));
    // The status is judged before the body: a 503 that carries true still reads as off.
    backend.script({{"app_get_flag", {{"status", 503}, {"json", true}}}});
    EXPECT_FALSE(await(service.isDualOssEnabled()));
    const auto last = backend.requests().back();
    EXPECT_EQ(last["body"], "{}");
}

TEST_F(SupabaseAgainstBackend, RegistrationRetriesAfter400And800Ms)
{
    test::VirtualClock clock;
    // Two refusals and then a normal answer make three requests, with pauses of 400 and 800 ms
    // between them, hence the 1200 ms below.
    backend.script({{"user_register", {{"status", 503}, {"json", nullptr}, {"times", 2}}}});
    const qint64 start = clock.monotonicMs();
    EXPECT_TRUE(await(service.syncUser(QStringLiteral("a@b.c"), 0), &clock));
    EXPECT_EQ(backend.requests().size(), 3u);
    EXPECT_GE(clock.monotonicMs() - start, 1200);

    // Drops the three recorded requests, so the next count starts from zero.
    backend.reset();
    // This refusal has no limit on its number, so the count of three shows where the service gives
    // up.
    backend.script({{"user_register", {{"status", 500}, {"json", nullptr}}}});
    EXPECT_FALSE(await(service.syncUser(QStringLiteral("a@b.c"), 1), &clock));
    EXPECT_EQ(backend.requests().size(), 3u);
}

TEST_F(SupabaseAgainstBackend, RegistrationOutsideZeroAndOneSendsNothing)
{
    // A lookup may return mode 2, but registering with it is refused before a request is made, and
    // so is an empty address.
    EXPECT_FALSE(await(service.syncUser(QStringLiteral("a@b.c"), 2)));
    EXPECT_FALSE(await(service.syncUser(QString(), 1)));
    EXPECT_TRUE(backend.requests().empty());
}

TEST(SupabaseTimeouts, SilentBackendGivesAFailedLookupAfterThreeSeconds)
{
    test::VirtualClock clock;
    // The server listens but no reply is ever written, so nothing but the client's own time-out
    // can end the call.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which is read back for the address below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SupabaseService service(
        {QStringLiteral("http://127.0.0.1:") + QString::number(silent.serverPort()), apiKey, pepper});
    const qint64 start = clock.monotonicMs();
    EXPECT_TRUE(await(service.queryUserBuiltin(QStringLiteral("a@b.c")), &clock).failed);
    const qint64 spent = clock.monotonicMs() - start;
    EXPECT_GE(spent, 3000);
    EXPECT_LT(spent, 7000);
}

} // namespace
} // namespace vesk::account
