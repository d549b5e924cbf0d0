/*
 * Paints the splash in layers, each over the one before: a vertical gradient, a translucent
 * circle, a rounded tile and a white bolt. One free function does all the drawing into a given
 * rectangle, and the item's paint hands it the item's own bounds. The circle follows the area's
 * width, while the tile and bolt keep a fixed size around its centre.
 */
#include "ui/widgets/splash_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vesk {

void paintSplashPicture(QPainter &painter, const QRectF &area)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, QColor(0x29, 0xC9, 0xF2));
    gradient.setColorAt(1, QColor(0x7C, 0x5C, 0xFF));
    painter.fillRect(area, gradient);
    painter.setPen(Qt::NoPen);
    const double circle = area.width() * 0.6;
    painter.setBrush(QColor(255, 255, 255, 0x22));
    // The box starts a quarter of the diameter outside the top left corner: a width of 400 gives a
    // circle 240 across, starting 60 left of and above it.
    painter.drawEllipse(QRectF(area.left() - circle / 4, area.top() - circle / 4, circle, circle));
    const QRectF tile(area.center().x() - 60, area.center().y() - 60, 120, 120);
    painter.setBrush(QColor(255, 255, 255, 0x33));
    painter.drawRoundedRect(tile, 28, 28);
    // The lightning bolt of the application's mark.
    QPainterPath bolt;
    // The bolt's points are offsets inside the 120 by 120 tile, so it moves with the tile; a new
    // tile size needs new offsets.
    const QPointF o = tile.topLeft();
    bolt.moveTo(o + QPointF(68, 18));
    bolt.lineTo(o + QPointF(34, 66));
    bolt.lineTo(o + QPointF(58, 66));
    bolt.lineTo(o + QPointF(50, 102));
    bolt.lineTo(o + QPointF(86, 50));
    bolt.lineTo(o + QPointF(62, 50));
    bolt.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(bolt);
    painter.restore();
}

SplashPicture::SplashPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Every pixel is covered, so the texture is drawn without blending.
    setOpaquePainting(true);
}

void SplashPicture::paint(QPainter *painter)
{
    paintSplashPicture(*painter, QRectF(0, 0, width(), height()));
}

} // namespace vesk
