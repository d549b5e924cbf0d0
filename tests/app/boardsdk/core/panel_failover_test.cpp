/*
 * Decides by table which transport failures let a request be replayed at another base URL. Each
 * row builds a TransportFailure from a kind, a method and, where the server answered, a status and
 * body, then compares detail::failoverApplies with the expected answer. The failures are plain
 * values, so no network is involved.
 */
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/panel_failover.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vesk::boardsdk;

namespace {

TransportFailure failureOf(FailureKind kind, const char *method, std::optional<int> status = std::nullopt,
                           QByteArray body = {}, bool replaySafe = false)
{
    TransportFailure failure;
    failure.kind = kind;
    failure.request.method = method;
    failure.request.extras.replaySafe = replaySafe;
    // A reply is attached only when a status is given, so time-out rows carry none. A body passed
    // without a status would be dropped.
    if (status) {
        failure.reply = PanelReply{*status, {}, std::move(body)};
    }
    return failure;
}

} // namespace

// A replay to the next base URL must never send a request twice that the panel may already have executed.
TEST(PanelFailoverTest, OnlyRequestsThatCannotHaveRunTwiceAreReplayed)
{
    struct Case {
        const char *name;
        TransportFailure failure;
        bool applies;
    };
    // Connect and send time-outs and a refused certificate are replayed even for POST. For a
    // receive time-out the method decides, in either letter case, or the replaySafe flag. That
    // flag does not help once a 503 has come back. A 429 turns on its body instead: HTML is
    // replayed even for POST, while the panel's JSON message stops even a GET.
    const std::vector<Case> cases = {
        {"connect time-out, POST", failureOf(FailureKind::connectionTimeout, "POST"), true},
        {"send time-out, POST", failureOf(FailureKind::sendTimeout, "POST"), true},
        {"refused certificate, POST", failureOf(FailureKind::badCertificate, "POST"), true},
        {"receive time-out, GET", failureOf(FailureKind::receiveTimeout, "GET"), true},
        {"receive time-out, lower-case get", failureOf(FailureKind::receiveTimeout, "get"), true},
        {"receive time-out, POST", failureOf(FailureKind::receiveTimeout, "POST"), false},
        {"receive time-out, replay-safe POST", failureOf(FailureKind::receiveTimeout, "POST", std::nullopt, {}, true),
         true},
        {"connection error, PUT", failureOf(FailureKind::connectionError, "PUT"), true},
        {"connection error, POST", failureOf(FailureKind::connectionError, "POST"), false},
        {"503, GET", failureOf(FailureKind::badResponse, "GET", 503), true},
        {"500, DELETE", failureOf(FailureKind::badResponse, "DELETE", 500), true},
        {"503, POST", failureOf(FailureKind::badResponse, "POST", 503), false},
        {"503, replay-safe POST", failureOf(FailureKind::badResponse, "POST", 503, {}, true), false},
        {"404, GET", failureOf(FailureKind::badResponse, "GET", 404), false},
        {"429 from a gateway, POST", failureOf(FailureKind::badResponse, "POST", 429, "<html>429</html>"), true},
        {"429 from the panel, GET",
         failureOf(FailureKind::badResponse, "GET", 429, R"({"message":"too many requests"})"), false},
        {"cancelled, GET", failureOf(FailureKind::cancelled, "GET"), false},
        {"other, GET", failureOf(FailureKind::other, "GET"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vesk::boardsdk::detail::failoverApplies(c.failure), c.applies) << c.name;
    }
}
