/*
 * Checks how HttpService sorts transport failures by three questions: whether the request surely
 * never reached the server, whether another network route may be tried, and whether a certificate
 * was refused in the handshake. The first test feeds in hand-made failures, partly told apart by
 * their error text. The second provokes a real refused connection, so that the text matching is
 * also held against the words Qt produces.
 */
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/panel_client.h"
#include "support/test_kit.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

using namespace vesk::boardsdk;

namespace {

// Error and message are separate because the classifiers must find a known phrase in either. The
// two TLS flags default to false, so a row sets them only when they matter.
TransportFailure failureOfKind(FailureKind kind, std::optional<QString> error, QString message = {}, bool tls = false,
                               bool handshake = false)
{
    TransportFailure failure;
    failure.kind = kind;
    failure.error = std::move(error);
    failure.message = std::move(message);
    failure.tlsError = tls;
    failure.tlsHandshake = handshake;
    return failure;
}

} // namespace

TEST(HttpFailureKindsTest, ClassifiesWhatTheDirectPathMet)
{
    struct Case {
        const char *name;
        TransportFailure failure;
        bool notDelivered;
        bool networkFailover;
        bool certHandshake;
    };
    const auto error = FailureKind::connectionError;
    // For a connection error the text decides delivery: refused, no route or no name means nothing
    // was sent, while a reset may come after sending. A TLS failure also counts as not delivered.
    // Time-outs never do, not even on connecting, though they allow another route. A certificate
    // error needs both the handshake flag and a matching text; with either missing, the third
    // answer is false. Bad responses, cancellations and other failures answer no to all three.
    const std::vector<Case> cases = {
        {"refused", failureOfKind(error, QStringLiteral("Connection refused")), true, true, false},
        {"no name, in the message", failureOfKind(error, std::nullopt, QStringLiteral("Failed host lookup: 'x'")), true,
         true, false},
        {"no route", failureOfKind(error, QStringLiteral("No route to host")), true, true, false},
        // Qt's words for EHOSTUNREACH and ENETUNREACH.
        {"no route, in Qt's words", failureOfKind(error, QStringLiteral("SocketException: Host unreachable")), true,
         true, false},
        {"no network, in Qt's words", failureOfKind(error, std::nullopt, QStringLiteral("Network unreachable")), true,
         true, false},
        {"reset after sending", failureOfKind(error, QStringLiteral("Connection reset by peer")), false, true, false},
        {"TLS failure", failureOfKind(error, QStringLiteral("handshake failure"), {}, true), true, true, false},
        {"certificate refused in the handshake",
         failureOfKind(FailureKind::badCertificate, QStringLiteral("CERTIFICATE_VERIFY_FAILED: self signed"), {}, true,
                       true),
         true, true, true},
        {"host name mismatch in the handshake",
         failureOfKind(error, QStringLiteral("hostname mismatch"), {}, true, true), true, true, true},
        {"certificate text outside a handshake",
         failureOfKind(error, QStringLiteral("CERTIFICATE_VERIFY_FAILED"), {}, true, false), true, true, false},
        {"handshake without an error text", failureOfKind(error, std::nullopt, {}, true, true), true, true, false},
        {"receive time-out", failureOfKind(FailureKind::receiveTimeout, std::nullopt), false, true, false},
        {"connect time-out", failureOfKind(FailureKind::connectionTimeout, std::nullopt), false, true, false},
        {"send time-out", failureOfKind(FailureKind::sendTimeout, std::nullopt), false, true, false},
        {"bad response", failureOfKind(FailureKind::badResponse, std::nullopt), false, false, false},
        {"cancelled", failureOfKind(FailureKind::cancelled, std::nullopt), false, false, false},
        {"other", failureOfKind(FailureKind::other, std::nullopt), false, false, false},
    };
    for (const auto &c : cases) {
        // The trace adds the row's name to a failure of any of the three checks below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HttpService::definitelyNotDelivered(c.failure), c.notDelivered);
        EXPECT_EQ(HttpService::isNetworkFailover(c.failure), c.networkFailover);
        EXPECT_EQ(HttpService::isCertHandshakeError(c.failure), c.certHandshake);
    }
    // The names that reach a NetworkException when a failure carries no text of its own.
    EXPECT_EQ(toString(FailureKind::cancelled), QStringLiteral("cancel"));
    // These names differ from the enumerators: other becomes "unknown", as cancelled becomes
    // "cancel". Renaming an enumerator must not change them.
    EXPECT_EQ(toString(FailureKind::other), QStringLiteral("unknown"));
}

TEST(HttpFailureKindsTest, ARefusedConnectionInQtsOwnWordsNeverSentTheRequest)
{
    // The words come from Qt's socket layer, not from a table: a POST that never left may take the fallback route.
    QTcpServer closed;
    // Listening lets the system choose a free port. Closing the server again leaves a port where a
    // connection should be refused at once, without relying on a fixed number.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    PanelClient client(PanelClient::Settings{});
    PanelRequest request;
    request.method = "POST";
    request.baseUrl = QStringLiteral("http://127.0.0.1:") + QString::number(closedPort);
    request.path = QStringLiteral("/api/v1/user/order/save");
    request.body = vesk::Json::object();
    try {
        vesk::test::await(client.send(request));
        // A send that succeeds throws nothing, so it has to be reported as a failure here.
        ADD_FAILURE() << "the request went through";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.failure.kind, FailureKind::connectionError) << e.what();
        // The kind alone does not settle this, since a reset connection has the same kind. Should
        // Qt's wording stop matching, this check fails.
        EXPECT_TRUE(HttpService::definitelyNotDelivered(e.failure)) << e.what();
    }
}
