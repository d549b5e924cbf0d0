#pragma once

#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace vesk {

// The brand's gradient and mark as the client shows them while it starts: painted with QPainter, without text, so
// they need no font and no shader of their own.
void paintSplashPicture(QPainter &painter, const QRectF &area);

// The splash picture as an item: painted once into an opaque texture, so a window whose first frame shows only this
// item asks the graphics driver for a single, unblended image shader.
class SplashPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SplashPicture(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
};

} // namespace vesk
