/*
 * Checks the picture upload from key and file to the URL or error text the user gets. The URL
 * builder and the reply reader are tested as plain functions; the other tests send real requests
 * to a stub panel that takes the place of the image host and records what arrives. Failures are
 * compared after the humaniser, so the expected strings are what the user reads. The upload host
 * is shared static state, which the fixture points at the stub before each test and puts back
 * afterwards.
 */
#include "account/features/ticket/imgbb_service.h"

#include "common/error_humanizer.h"
#include "runtime/exceptions.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::await;
using test::StubPanel;

// The file is closed, and so flushed, when it goes out of scope on return; the upload then reads
// the complete bytes. A name used twice overwrites the earlier file.
QString writeImageFile(const QString &name, const QByteArray &bytes)
{
    const QString path = test::testHome() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The upload's failure as the user reads it after the humaniser, or "" when it succeeded.
QString uploadFailure(const std::function<void()> &run)
{
    try {
        run();
    } catch (...) {
        return humanizeError(std::current_exception());
    }
    return {};
}

class ImgBBServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ImgBBService::setUploadHost(panel.baseUrl()); }
    // The host outlives the fixture, so leaving it would point later uploads at a stub that has
    // been destroyed.
    void TearDown() override { ImgBBService::setUploadHost(QStringLiteral("https://api.imgbb.com")); }

    int uploads()
    {
        int n = 0;
        for (const auto &r : panel.requests()) {
            // Adds 1 for a match and 0 otherwise. Only the start of the target is compared, since
            // the key follows it as a query.
            n += QString::fromStdString(r["target"].get<std::string>()).startsWith(QLatin1String("/1/upload"));
        }
        return n;
    }

    StubPanel panel{QStringLiteral("v2board")};
};

TEST(ImgBBUploadUrl, TheKeyIsOneEncodedQueryValue)
{
    // A key with query syntax in it stays one value of "key" and adds no parameter.
    const QUrl url = ImgBBService::uploadUrl(QStringLiteral("https://host.example/"), QStringLiteral("a&b=c+d#e%f"));
    // The slash at the end of the host is not doubled. A bare + would be read as a blank by form
    // decoding, and a bare # would cut the key off as a fragment, so both are encoded.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://host.example/1/upload?key=a%26b%3Dc%2Bd%23e%25f"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), QStringLiteral("a&b=c+d#e%f"));
}

TEST(ImgBBReply, EachReplyShapeGivesTheUrlOrItsMessage)
{
    struct Case {
        int status;
        const char *body;
        const char *expected; // the URL, or the text the user reads
    };
    // The status is judged first: a 400 fails even with success and a URL in its body. On a 200
    // the host's own message is shown if error is an object holding one; a plain string there
    // falls back to the general text.
    const Case cases[] = {
        {200, R"({"data":{"url":"https://i.example/a.png"},"success":true})", "https://i.example/a.png"},
        {200, R"({"success":false})", "上传失败"},
        {200, R"({"success":false,"error":{"message":"Invalid API v1 key."}})", "Invalid API v1 key."},
        {200, R"({"success":false,"error":"flat"})", "上传失败"},
        {400, R"({"success":true,"data":{"url":"https://i.example/a.png"}})", "上传失败 (HTTP 400)"},
        {502, "<html>bad gateway</html>", "上传失败 (HTTP 502)"},
    };
    for (const Case &c : cases) {
        QString got;
        try {
            got = ImgBBService::readReply(c.status, QByteArray(c.body));
        } catch (...) {
            // The URL and the message land in the same variable, so one comparison also catches a
            // success where a failure was due.
            got = humanizeError(std::current_exception());
        }
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.status << " " << c.body;
    }
    // A body that is no JSON object, or a success without a URL, fails instead of giving an empty picture.
    for (const char *body : {"[1,2]", "not json", R"({"success":true,"data":{}})", ""}) {
        // The status is 200 throughout, so only the body can be the cause.
        EXPECT_THROW(ImgBBService::readReply(200, QByteArray(body)), FormatException) << body;
    }
}

TEST_F(ImgBBServiceTest, UploadsTheBytesAsBase64AndGivesTheHostsUrl)
{
    // Bytes whose base64 holds "+", "/" and "=", which a form body must escape.
    const QByteArray bytes = QByteArray::fromHex("fbff fe3f 00");
    const QString path = writeImageFile(QStringLiteral("shot.png"), bytes);
    const QString url = await(ImgBBService(QStringLiteral("k+y/1")).uploadImage(path));
    EXPECT_TRUE(url.startsWith(panel.baseUrl() + QStringLiteral("/i/"))) << url.toStdString();

    const auto requests = panel.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &sent = requests[0];
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["target"], "/1/upload?key=k%2By%2F1");
    EXPECT_EQ(sent["headers"]["content-type"], "application/x-www-form-urlencoded");
    const QString body = QString::fromStdString(sent["body"].get<std::string>());
    ASSERT_TRUE(body.startsWith(QLatin1String("image=")));
    // Skips the 6 characters of "image=", then undoes the two layers from the outside in:
    // percent-encoding first, then base64. For these five bytes the base64 text is "+//+PwA=".
    EXPECT_EQ(QByteArray::fromBase64(QUrl::fromPercentEncoding(body.mid(6).toLatin1()).toLatin1()), bytes);
    // The key never reaches the log in the clear.
    for (const QString &line : test::capturedQtMessages()) {
        // Looks for both spellings, the key as configured and the encoded one that a logged
        // request URL would carry.
        EXPECT_FALSE(line.contains(QStringLiteral("k+y/1")) || line.contains(QStringLiteral("k%2By%2F1")))
            << line.toStdString();
    }
}

TEST_F(ImgBBServiceTest, FiveMebibytesPassAndOneByteMoreIsRefusedUnsent)
{
    // The limit is inclusive and counts the file's raw bytes, not the base64 text, which is about
    // a third longer.
    const QString exact = writeImageFile(QStringLiteral("exact.jpg"), QByteArray(ImgBBService::maxBytes, 'x'));
    EXPECT_FALSE(await(ImgBBService(QStringLiteral("key")).uploadImage(exact)).isEmpty());
    EXPECT_EQ(uploads(), 1);

    const QString over = writeImageFile(QStringLiteral("over.jpg"), QByteArray(ImgBBService::maxBytes + 1, 'x'));
    EXPECT_EQ(uploadFailure([&] { await(ImgBBService(QStringLiteral("key")).uploadImage(over)); }),
              QStringLiteral("图片不能超过 5MB"));
    EXPECT_EQ(uploads(), 1) << "nothing is sent for a picture that is too large";
}

TEST_F(ImgBBServiceTest, NoKeyOrNoFileFailsWithoutARequest)
{
    const QString path = writeImageFile(QStringLiteral("a.png"), "png");
    // The file exists here, so the missing key is the only reason to fail.
    EXPECT_EQ(uploadFailure([&] { await(ImgBBService(QString()).uploadImage(path)); }),
              QStringLiteral("图片上传未配置（请在远程配置中设置 ticket.imgbb_api_key）"));
    const QString missing = uploadFailure([&] {
        await(ImgBBService(QStringLiteral("key")).uploadImage(test::testHome() + QStringLiteral("/gone.png")));
    });
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_FALSE(missing.contains(test::testHome())) << "the user's folders stay out of the message";
    EXPECT_EQ(uploads(), 0);
}

TEST_F(ImgBBServiceTest, TheHostsRefusalsReachTheUser)
{
    const QString path = writeImageFile(QStringLiteral("a.png"), "png");
    // The scripted reply serves one upload, so the second script starts afresh. This body has no
    // message, which leaves the status as the only detail to show.
    panel.script({{"POST /1/upload", {{"status", 400}, {"json", {{"status_code", 400}}}, {"times", 1}}}});
    EXPECT_EQ(uploadFailure([&] { await(ImgBBService(QStringLiteral("key")).uploadImage(path)); }),
              QStringLiteral("上传失败 (HTTP 400)"));
    panel.script({{"POST /1/upload", {{"json", {{"success", false}}}, {"times", 1}}}});
    EXPECT_EQ(uploadFailure([&] { await(ImgBBService(QStringLiteral("key")).uploadImage(path)); }),
              QStringLiteral("上传失败"));
}

TEST_F(ImgBBServiceTest, AHostThatDoesNotAnswerTimesOutAfterThirtySeconds)
{
    test::VirtualClock clock;
    const QString path = writeImageFile(QStringLiteral("a.png"), "png");
    panel.script({{"POST /1/upload", {{"delayMs", 60000}, {"json", {{"success", true}}}}}});
    // The 40 s allowed on the virtual clock lie between the 30 s timeout and the stub's 60 s
    // delay, so the timeout comes first and no real waiting is needed.
    EXPECT_THROW(await(ImgBBService(QStringLiteral("key")).uploadImage(path), &clock, std::chrono::seconds(40)),
                 TimeoutException);
}

} // namespace
} // namespace vesk::account
