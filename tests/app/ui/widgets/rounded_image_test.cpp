#include "ui/widgets/rounded_image.h"

#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace vesk {
namespace {

QImage painted(RoundedImage &item, int side)
{
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    item.paint(&painter);
    return out;
}

// The status follows what the source names, with Image's numbers, so the logo's fallback and the header's stand-in
// read it as they read an image's.
TEST(RoundedImage, TheStatusSaysWhetherThePictureCouldBeRead)
{
    QTemporaryDir dir;
    const QString notAPicture = dir.filePath(QStringLiteral("icon.png"));
    QFile file(notAPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const struct {
        QUrl source;
        int status;
    } cases[] = {
        {QUrl(), RoundedImage::Null},
        {QUrl(QStringLiteral("qrc:/qt/qml/Vesk/assets/images/icon.png")), RoundedImage::Ready},
        {QUrl::fromLocalFile(QStringLiteral("/nonexistent/icon.png")), RoundedImage::Error},
        {QUrl::fromLocalFile(notAPicture), RoundedImage::Error},
        // Never fetched from here.
        {QUrl(QStringLiteral("https://example.com/icon.png")), RoundedImage::Error},
    };
    for (const auto &c : cases) {
        RoundedImage item;
        item.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/assets/images/icon.png")));
        QSignalSpy changed(&item, &RoundedImage::statusChanged);
        item.setSource(c.source);
        EXPECT_EQ(item.status(), c.status) << qPrintable(c.source.toString());
        EXPECT_EQ(changed.size(), c.status == RoundedImage::Ready ? 0 : 1) << qPrintable(c.source.toString());
    }
}

// The picture fills its area inside the rounded outline and nothing outside it: a circle leaves the corners empty.
TEST(RoundedImage, ThePictureIsCutToItsRoundedOutline)
{
    QTemporaryDir dir;
    const QString solid = dir.filePath(QStringLiteral("solid.png"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(solid));
    RoundedImage item;
    item.setSize(QSizeF(48, 48));
    item.setSource(QUrl::fromLocalFile(solid));
    ASSERT_EQ(item.status(), RoundedImage::Ready);

    item.setRadius(24);
    QImage circle = painted(item, 48);
    EXPECT_EQ(qAlpha(circle.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(circle.pixel(47, 47)), 0);
    EXPECT_EQ(qAlpha(circle.pixel(24, 24)), 255);
    EXPECT_EQ(qAlpha(circle.pixel(24, 1)), 255) << "the edge's middle is inside the circle";

    // A radius larger than half the side draws the same circle, not a broken shape.
    item.setRadius(500);
    EXPECT_EQ(painted(item, 48), circle);

    item.setRadius(0);
    EXPECT_EQ(qAlpha(painted(item, 48).pixel(0, 0)), 255) << "square corners are filled";

    item.setSource(QUrl::fromLocalFile(QStringLiteral("/nonexistent/icon.png")));
    EXPECT_EQ(qAlpha(painted(item, 48).pixel(24, 24)), 0) << "nothing is drawn without a picture";
}

} // namespace
} // namespace vesk
