/*
 * Checks the scripted HTTP server with real network requests: a registered route answers with its
 * status and body, an unknown one with 404, and both are recorded.
 */
#include "support/loopback_http_server.h"
#include "support/virtual_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>

TEST(LoopbackHttpServer, AnswersScriptedRoutesAndRecordsRequests)
{
    vesk::test::LoopbackHttpServer server;
    ASSERT_NE(server.port(), 0);
    server.onJson("POST", QStringLiteral("/api"), R"({"ok":true})", 201);

    QNetworkAccessManager nam;
    // The route was registered without a query, so x=1 plays no part in matching but must show up
    // in the recorded URL.
    QNetworkRequest request(server.url(QStringLiteral("/api?x=1")));
    request.setRawHeader("X-Test", "yes");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Declared after the manager, the replies are destroyed before it; it would otherwise delete
    // them as its children.
    std::unique_ptr<QNetworkReply> reply(nam.post(request, QByteArray("{}")));
    std::unique_ptr<QNetworkReply> missing(nam.get(QNetworkRequest(server.url(QStringLiteral("/nothing")))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished() && missing->isFinished(); }, 10000));
    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->readAll(), QByteArray(R"({"ok":true})"));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    ASSERT_EQ(server.requests().size(), 2);
    // Both requests are in flight together and may arrive in either order, so the POST is found by
    // its method.
    const auto post = std::find_if(server.requests().begin(), server.requests().end(),
                                   [](const auto &r) { return r.method == "POST"; });
    ASSERT_NE(post, server.requests().end());
    // Sent as X-Test, recorded under the lower-case name.
    EXPECT_EQ(post->headers.value("x-test"), QByteArray("yes"));
    EXPECT_EQ(post->url.query(), QStringLiteral("x=1"));
    EXPECT_EQ(post->body, QByteArray("{}"));
}
