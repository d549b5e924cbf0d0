#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// A local picture (a file or a resource) drawn into a rounded rectangle, `radius` at each corner (half the smaller
// side makes a circle). It is painted once into an ordinary texture, so the window draws it like any image: no mask
// effect, no offscreen pass and no shader of its own, which the first frame of a start would otherwise compile.
// `status` has the numbers of Image's: 0 nothing named, 1 ready, 3 the picture cannot be read.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)

public:
    enum Status { Null = 0, Ready = 1, Error = 3 };
    Q_ENUM(Status)

    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return url; }
    void setSource(const QUrl &value);
    qreal radius() const { return corner; }
    void setRadius(qreal value);
    int status() const { return state; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    QUrl url;
    qreal corner = 0;
    QImage picture;
    Status state = Null;
};

} // namespace vesk
