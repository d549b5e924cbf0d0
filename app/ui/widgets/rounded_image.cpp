/*
 * Loads a local picture when its source changes and paints it clipped to a rounded rectangle.
 * Decoding happens in the source setter, so painting only scales and draws the stored image.
 */
#include "ui/widgets/rounded_image.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlFile>

#include <algorithm>

namespace vesk {

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &value)
{
    if (value == url) {
        return;
    }
    url = value;
    picture = QImage();
    Status next = Null;
    if (!url.isEmpty()) {
        // Only files and resources: a web address is never fetched from here.
        const QString path = QQmlFile::urlToLocalFileOrQrc(url);
        QImageReader reader(path);
        picture = path.isEmpty() ? QImage() : reader.read();
        next = picture.isNull() ? Error : Ready;
    }
    emit sourceChanged();
    if (next != state) {
        state = next;
        emit statusChanged();
    }
    update();
}

void RoundedImage::setRadius(qreal value)
{
    // The comparison is relative, so a corner of 0 matches only an exact 0 and any real radius
    // replaces it.
    if (qFuzzyCompare(value, corner)) {
        return;
    }
    corner = value;
    emit radiusChanged();
    update();
}

void RoundedImage::paint(QPainter *painter)
{
    if (picture.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF area(0, 0, width(), height());
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    // Capped at half the smaller side: a radius of 40 in a 100 by 60 area becomes 30.
    const qreal r = std::min(corner, std::min(area.width(), area.height()) / 2);
    shape.addRoundedRect(area, r, r);
    painter->setClipPath(shape);
    // Cropped to fill, as the icons are square and the areas nearly so.
    const QSizeF scaled = QSizeF(picture.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    // Centred, so the overflow is cut equally: a 200 by 100 picture in a 50 by 50 area scales to
    // 100 by 50 and starts at x = -25.
    const QRectF target(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter->drawImage(target, picture);
}

} // namespace vesk
