#include "ui/widgets/icon.h"

#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace vesk {
namespace {

using IconKind = IconSource::Kind;

QByteArray pngBytes(int w = 4, int h = 4)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray svgBytes = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                            "<rect width='8' height='8' fill='blue'/></svg>";

TEST(TargetIconSource, OnlyWebAddressesWithoutCredentialsAreFetched)
{
    const QString png = QString::fromLatin1(pngBytes().toBase64());
    const struct {
        QString src;
        IconKind kind;
    } cases[] = {
        {QString(), IconKind::none},
        {QStringLiteral("data:image/png;base64,") + png, IconKind::inlineData},
        {QStringLiteral("https://example.com/a.png"), IconKind::web},
        {QStringLiteral("HTTP://example.com/a.svg"), IconKind::web},
        // Ends right after "base64,": no inline data, so an address, and not a web one.
        {QStringLiteral("data:image/png;base64,"), IconKind::refused},
        {QStringLiteral("data:image/png;base64,@@@"), IconKind::refused},
        {QStringLiteral("file:///etc/passwd"), IconKind::refused},
        {QStringLiteral("qrc:/qt/qml/Vesk/shell/Main.qml"), IconKind::refused},
        {QStringLiteral("ftp://example.com/a.png"), IconKind::refused},
        {QStringLiteral("/etc/passwd"), IconKind::refused},
        {QStringLiteral("https://user:secret@example.com/a.png"), IconKind::refused},
        {QStringLiteral("https:///a.png"), IconKind::refused},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classifyIconSource(c.src).kind, c.kind) << c.src.toStdString();
    }
}

TEST(TargetIconSource, CacheFilesAreNamedByAHashOfTheWholeAddress)
{
    const QUrl a(QStringLiteral("https://example.com/../../etc/passwd"));
    const QUrl b(QStringLiteral("https://example.com/icon.png?size=2"));
    for (const QUrl &url : {a, b}) {
        const QString name = iconCacheFileName(url);
        EXPECT_EQ(name.size(), 64);
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('.')));
    }
    EXPECT_NE(iconCacheFileName(b), iconCacheFileName(QUrl(QStringLiteral("https://example.com/icon.png?size=3"))));
}

TEST(TargetIconSource, DecodingGoesThroughTheImageAndSvgReadersOnly)
{
    EXPECT_FALSE(decodeIcon(pngBytes(), false, {16, 16}).isNull());
    EXPECT_FALSE(decodeIcon(svgBytes, true, {16, 16}).isNull());
    // An SVG that is not named .svg is read as a bitmap, which fails.
    EXPECT_TRUE(decodeIcon(svgBytes, false, {16, 16}).isNull());
    EXPECT_TRUE(decodeIcon("not a picture", false, {16, 16}).isNull());
    EXPECT_TRUE(decodeIcon(pngBytes(), true, {16, 16}).isNull());
    EXPECT_TRUE(decodeIcon(pngBytes(kIconMaxDimension + 1, 1), false, {16, 16}).isNull()) << "too large to decode";
}

class IconFetchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::LoopbackHttpServer server;
    std::shared_ptr<NetworkIconFetcher> fetcher = std::make_shared<NetworkIconFetcher>();
};

TEST_F(IconFetchTest, DownloadsOnceThenServesTheStoredFile)
{
    server.on("GET", QStringLiteral("/icon.png"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{200, pngBytes(), "image/png", {{"Set-Cookie", "session=abc"}}};
    });
    IconFileCache cache(dir.path(), fetcher);
    const QUrl url = server.url(QStringLiteral("/icon.png"));
    const std::optional<QString> first = test::await(cache.file(url));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(QFileInfo(*first).fileName(), iconCacheFileName(url));
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(test::await(cache.file(url)), first);
    // A second fetcher-level request carries neither the cookie the server set nor any credentials.
    EXPECT_TRUE(test::await(fetcher->fetch(url)).has_value());
    ASSERT_EQ(server.requests().size(), 2) << "the cache asked once";
    for (const auto &request : server.requests()) {
        EXPECT_FALSE(request.headers.contains("cookie"));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
}

TEST_F(IconFetchTest, RefusesOversizedFailedAndForeignDownloads)
{
    server.on("GET", QStringLiteral("/big.png"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{200, QByteArray(kIconMaxBytes + 1, 'x'), "image/png", {}};
    });
    server.on("GET", QStringLiteral("/limit.png"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{200, QByteArray(kIconMaxBytes, 'x'), "image/png", {}};
    });
    server.on("GET", QStringLiteral("/gone.png"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{404, "nope", "text/plain", {}};
    });
    IconFileCache cache(dir.path(), fetcher);
    EXPECT_EQ(test::await(cache.file(server.url(QStringLiteral("/big.png")))), std::nullopt);
    EXPECT_TRUE(test::await(cache.file(server.url(QStringLiteral("/limit.png")))).has_value()) << "1 MiB exactly";
    EXPECT_EQ(test::await(cache.file(server.url(QStringLiteral("/gone.png")))), std::nullopt);
    const qsizetype asked = server.requests().size();
    EXPECT_EQ(test::await(cache.file(QUrl(QStringLiteral("file:///etc/hostname")))), std::nullopt);
    EXPECT_EQ(test::await(fetcher->fetch(QUrl(QStringLiteral("file:///etc/hostname")))), std::nullopt);
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "only the good download is stored";
}

TEST_F(IconFetchTest, AServerThatNeverAnswersIsGivenUpAfterTenSeconds)
{
    test::VirtualClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) {
            held.append(silent.nextPendingConnection());
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort()));
    Task<std::optional<QByteArray>> fetching = fetcher->fetch(url);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    clock.advance(std::chrono::milliseconds(9900));
    EXPECT_EQ(test::await(std::move(fetching), &clock, std::chrono::milliseconds(1000)), std::nullopt);
    EXPECT_LE(clock.monotonicMs(), 10500);
}

} // namespace
} // namespace vesk
