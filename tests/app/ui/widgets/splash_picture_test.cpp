#include "ui/widgets/splash_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace vesk {
namespace {

QImage painted(QSize size)
{
    // Transparent to begin with, so a pixel the picture leaves uncovered shows.
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paintSplashPicture(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return out;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// The window draws the picture as an opaque texture, without blending: a pixel it left uncovered would show whatever
// the texture held. At every size the start-up uses, the picture covers the whole area, runs from the brand's cyan
// at the top to its violet at the bottom, and has the mark's white bolt in the middle.
TEST(SplashPicture, CoversItsWholeAreaWithTheBrandsGradientAndTheMarkInTheMiddle)
{
    for (const QSize size : {QSize(1100, 720), QSize(400, 820), QSize(360, 480)}) {
        const QImage picture = painted(size);
        bool opaque = true;
        for (int y = 0; y < size.height() && opaque; y += 7) {
            for (int x = 0; x < size.width() && opaque; x += 7) {
                opaque = qAlpha(picture.pixel(x, y)) == 255;
            }
        }
        EXPECT_TRUE(opaque) << size.width() << "x" << size.height();
        EXPECT_TRUE(near(picture.pixelColor(size.width() - 1, 0), QColor(0x29, 0xC9, 0xF2)))
            << qPrintable(picture.pixelColor(size.width() - 1, 0).name());
        EXPECT_TRUE(near(picture.pixelColor(size.width() - 1, size.height() - 1), QColor(0x7C, 0x5C, 0xFF)))
            << qPrintable(picture.pixelColor(size.width() - 1, size.height() - 1).name());
        const QPoint centre(size.width() / 2, size.height() / 2);
        EXPECT_EQ(picture.pixelColor(centre + QPoint(0, -5)), QColor(Qt::white)) << size.width() << "x" << size.height();
        EXPECT_NE(picture.pixelColor(centre + QPoint(-40, 0)), QColor(Qt::white)) << "the tile around the bolt";
    }
}

// The item paints the same picture over its own size, and says it covers it, which lets the window skip blending.
TEST(SplashPicture, TheItemPaintsThePictureOverItsSizeAsAnOpaqueTexture)
{
    SplashPicture item;
    EXPECT_TRUE(item.opaquePainting());
    item.setSize(QSizeF(400, 820));
    QImage out(400, 820, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        item.paint(&painter);
    }
    EXPECT_EQ(out, painted(QSize(400, 820)));
}

} // namespace
} // namespace vesk
