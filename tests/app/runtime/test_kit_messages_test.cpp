#include "support/test_kit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {

// Qt reports a reply that was ended twice only as a warning; the test kit makes it fail the running test. The
// fixture: a reply whose start is still queued is aborted, and its queued start then fails it a second time.
TEST(TestKitMessages, AReplyEndedTwiceFailsTheRunningTest)
{
    QNetworkAccessManager client;
    EXPECT_NONFATAL_FAILURE(
        {
            std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(QUrl(QStringLiteral("vesk-none:x")))));
            reply->abort();
            QCoreApplication::processEvents();
        },
        "a reply was ended twice");
}

} // namespace
