#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// What an icon source names: nothing (the default icon), inline base64 data, a web address to fetch, or
// something that is never fetched (another scheme, credentials in the address): an empty box.
struct IconSource {
    enum class Kind { none, inlineData, web, refused };
    Kind kind = Kind::none;
    QByteArray data;
    QUrl url;
};
IconSource classifyIconSource(const QString &src);

// Limits of one icon download.
inline constexpr qint64 kIconMaxBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kIconTimeout{10000};
// Pictures larger than this on either side are not decoded.
inline constexpr int kIconMaxDimension = 4096;

// The cache file of an address: the SHA-256 of the whole address in hex, so no part of it reaches the
// file system as a path.
QString iconCacheFileName(const QUrl &url);

// Decodes through Qt's image readers (SVG through Qt's SVG renderer), at `size` pixels; a null image when
// the bytes are no picture of that kind or are too large.
QImage decodeIcon(const QByteArray &bytes, bool svg, QSize size);

// Downloads one icon; none on any failure.
class IconFetcher {
public:
    virtual ~IconFetcher() = default;
    virtual Task<std::optional<QByteArray>> fetch(QUrl url) = 0;
};

// Plain GET over http or https with no cookies sent or kept, no credentials, at most 1 MiB and 10 s, no
// redirect to a less safe scheme.
class NetworkIconFetcher final : public IconFetcher {
public:
    NetworkIconFetcher();
    // Each request opts out of cookies and of reusing credentials on its own.
    Task<std::optional<QByteArray>> fetch(QUrl url) override;

private:
    std::unique_ptr<QNetworkAccessManager> network;
};

// The image file cache: each address is downloaded once and then served from its stored file. Concurrent
// requests for one address share one download.
class IconFileCache {
public:
    static IconFileCache &instance();
    explicit IconFileCache(QString folder, std::shared_ptr<IconFetcher> fetcher);

    // The stored file of a web address, fetching it first when needed; none when it cannot be had.
    Task<std::optional<QString>> file(QUrl url);

    void setFetcher(std::shared_ptr<IconFetcher> value) { fetcher = std::move(value); }
    QString folder() const { return dir; }

private:
    Task<std::optional<QString>> download(QUrl url, QString path);

    QString dir;
    std::shared_ptr<IconFetcher> fetcher;
    QHash<QString, QFuture<std::optional<QString>>> inFlight;
};

// Draws an icon source in a square: the default glyph when there is no source or the picture cannot be
// drawn, nothing while a web icon is on its way or cannot be had, else the picture.
class TargetIconView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString src READ src WRITE setSrc NOTIFY srcChanged)
    Q_PROPERTY(Shown shown READ shown NOTIFY shownChanged)

public:
    enum class Shown { DefaultIcon, Empty, Picture };
    Q_ENUM(Shown)

    explicit TargetIconView(QQuickItem *parent = nullptr);

    QString src() const { return source; }
    void setSrc(const QString &value);
    Shown shown() const { return state; }
    const QImage &picture() const { return image; }

    void paint(QPainter *painter) override;

signals:
    void srcChanged();
    void shownChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();
    void show(Shown value, QImage picture = {});
    QSize pixelSize() const;

    QString source;
    Shown state = Shown::DefaultIcon;
    QImage image;
    quint64 generation = 0;
};

} // namespace vesk
