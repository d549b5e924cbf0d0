/*
 * Checks which errors count as a failure to reach the server. One table of errors is run through
 * isTransportFailure five times, with no options and then with each option on its own. Socket,
 * time-out and handshake errors count every time, while the others count only under an option that
 * covers them.
 */
#include "account/features/subscription/utils/transport_failure.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

// Each row: an error and whether it is a transport failure with no extra cases, with HttpException, with the
// server-side HttpClientException, with any HttpClientException and with a text marker.
TEST(TransportFailure, AFailedConnectionAlwaysCountsTheRestOnlyWhenTheCallerNamesIt)
{
    using Kind = HttpClientException::Kind;
    struct Case {
        const char *what;
        std::exception_ptr error;
        bool plain;
        bool http;
        bool serverSide;
        bool anyClient;
        bool marked;
    };
    // The options do not overlap by name: HttpException counts only under httpException, never
    // under the two client options. Of the client errors, status 502 and the one without a status
    // are server-side, while 404 needs httpClientException.
    const Case cases[] = {
        {"socket", std::make_exception_ptr(SocketException(QStringLiteral("refused"))), true, true, true, true, true},
        {"time-out", std::make_exception_ptr(TimeoutException(QStringLiteral("下载超时"))), true, true, true, true,
         true},
        {"handshake", std::make_exception_ptr(HandshakeException(QStringLiteral("bad cert"))), true, true, true, true,
         true},
        {"http", std::make_exception_ptr(HttpException(QStringLiteral("HTTP 404"))), false, true, false, false, false},
        {"client 502", std::make_exception_ptr(HttpClientException(Kind::badResponse, QStringLiteral("HTTP 502"), 502)),
         false, false, true, true, false},
        {"client 404", std::make_exception_ptr(HttpClientException(Kind::badResponse, QStringLiteral("HTTP 404"), 404)),
         false, false, false, true, false},
        {"client without status",
         std::make_exception_ptr(HttpClientException(Kind::connectionError, QStringLiteral("reset"))), false, false,
         true, true, false},
        {"wrapped", std::make_exception_ptr(std::runtime_error("Exception: 网络连接失败: x")), false, false, false,
         false, true},
        {"format", std::make_exception_ptr(FormatException(QStringLiteral("bad"))), false, false, false, false, false},
        {"none", std::exception_ptr(), false, false, false, false, false},
    };
    // The marker is searched for inside the message, so it matches the "wrapped" row although
    // other text surrounds it there.
    const TransportFailureCases marked{.textMarkers = {QStringLiteral("网络连接失败")}};
    for (const Case &c : cases) {
        EXPECT_EQ(isTransportFailure(c.error), c.plain) << c.what;
        EXPECT_EQ(isTransportFailure(c.error, {.httpException = true}), c.http) << c.what;
        EXPECT_EQ(isTransportFailure(c.error, {.httpClientServerSide = true}), c.serverSide) << c.what;
        EXPECT_EQ(isTransportFailure(c.error, {.httpClientException = true}), c.anyClient) << c.what;
        // The "none" row matters in each of these calls: rethrowing a null exception_ptr is
        // undefined behaviour, so it has to be answered with false.
        EXPECT_EQ(isTransportFailure(c.error, marked), c.marked) << c.what;
    }
}

} // namespace
} // namespace vesk::account
