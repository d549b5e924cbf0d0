/*
 * Turns an icon source text into a drawn picture. The text is classified first; the view then
 * shows a fallback, decodes inline bytes on the spot, or asks the shared file cache for a web
 * address. The cache answers with the path of a stored file, or has its fetcher download the bytes
 * and writes them first, and the view reads that file and decodes it at its own pixel size. Cache
 * and fetcher both classify the address again, so neither relies on its caller for that. A
 * generation counter ties an asynchronous result to the load that asked for it.
 */
#include "ui/widgets/icon.h"

#include "common/string_extension.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureInterface>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace vesk {

IconSource classifyIconSource(const QString &src)
{
    if (src.isEmpty()) {
        return {};
    }
    // A payload that yields no bytes falls through to the address check, where a data: address is
    // refused for its scheme. The view then shows an empty box, not the default icon.
    if (src.contains(QStringLiteral("base64,"))) {
        if (std::optional<QByteArray> bytes = getBase64(src); bytes && !bytes->isEmpty()) {
            return {IconSource::Kind::inlineData, *bytes, {}};
        }
    }
    const QUrl url(src, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web =
        url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    // An address with a user name or password would send credentials to whoever serves the icon.
    if (!web || !url.userInfo().isEmpty()) {
        return {IconSource::Kind::refused, {}, url};
    }
    return {IconSource::Kind::web, {}, url};
}

// The fully encoded address keeps its query, so two addresses that differ only there get separate
// files. The name is 64 characters long whatever the length of the address.
QString iconCacheFileName(const QUrl &url)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QImage decodeIcon(const QByteArray &bytes, bool svg, QSize size)
{
    if (bytes.isEmpty() || size.isEmpty()) {
        return {};
    }
    // The SVG result has exactly the requested size with transparent margins, whereas a bitmap
    // comes back without margins: 100 x 50 asked for at 48 x 48 gives 48 x 24.
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) {
            return {};
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with undefined pixels, which would show through wherever the drawing
        // leaves gaps.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Whether the SVG image plug-in is loaded depends on the machine: a picture not named as SVG is decoded as a
    // bitmap everywhere, never drawn as a document.
    if (reader.format().startsWith("svg")) {
        return {};
    }
    // The size comes from the header before pixels are decoded, so a small file declaring a huge
    // picture is turned down without allocating it. A format that cannot tell its size in advance
    // is turned down as well.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.width() > kIconMaxDimension || natural.height() > kIconMaxDimension) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

NetworkIconFetcher::NetworkIconFetcher() : network(std::make_unique<QNetworkAccessManager>()) {}

Task<std::optional<QByteArray>> NetworkIconFetcher::fetch(QUrl url)
{
    if (classifyIconSource(url.toString()).kind != IconSource::Kind::web) {
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = network->get(request);

    // The flag lives in the coroutine frame while the handlers and the timer refer to it, so the
    // timer is stopped and the reply disconnected before the function returns.
    bool refused = false;
    const auto stop = [reply, &refused]() {
        // Set before the abort, because aborting finishes the reply and so ends the wait below.
        refused = true;
        reply->abort();
    };
    // Nobody answers the server's request for credentials: the request then fails.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [stop](const QUrl &to) {
        const QString scheme = to.scheme().toLower();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !to.userInfo().isEmpty()) {
            stop();
        }
    });
    // Gives up early when the server announces too large a body. The header may be missing or
    // wrong, so the progress handler below counts the bytes that really arrive.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop]() {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > kIconMaxBytes) {
            stop();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [stop](qint64 received, qint64) {
        if (received > kIconMaxBytes) {
            stop();
        }
    });
    Timer deadline;
    deadline.start(kIconTimeout, stop);

    co_await reply;
    deadline.stop();
    // Without an HTTP answer the attribute is unset and reads as 0, which the range check below
    // rejects.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->error() == QNetworkReply::NoError && !refused ? reply->readAll() : QByteArray();
    reply->disconnect();
    // The wait may have been resumed from one of the reply's own signals, so the reply is not
    // deleted on the spot.
    reply->deleteLater();
    if (refused || status < 200 || status > 299 || body.isEmpty() || body.size() > kIconMaxBytes) {
        co_return std::nullopt;
    }
    co_return body;
}

IconFileCache &IconFileCache::instance()
{
    static IconFileCache cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                   QStringLiteral("/icons"),
                               std::make_shared<NetworkIconFetcher>());
    return cache;
}

IconFileCache::IconFileCache(QString folder, std::shared_ptr<IconFetcher> fetcher)
    : dir(std::move(folder)), fetcher(std::move(fetcher))
{
}

Task<std::optional<QString>> IconFileCache::file(QUrl url)
{
    if (classifyIconSource(url.toString()).kind != IconSource::Kind::web) {
        co_return std::nullopt;
    }
    const QString name = iconCacheFileName(url);
    const QString path = QDir(dir).filePath(name);
    // Existence alone counts as a hit: a stored icon is not checked for age or compared with the
    // server.
    if (QFile::exists(path)) {
        co_return path;
    }
    if (inFlight.contains(name)) {
        QFuture<std::optional<QString>> waiting = inFlight.value(name);
        co_return co_await waiting;
    }
    QFutureInterface<std::optional<QString>> promise;
    promise.reportStarted();
    // Nothing is awaited between the lookup above and this insert, so on one thread two callers
    // cannot both start a download of the same address.
    inFlight.insert(name, promise.future());
    std::optional<QString> stored;
    // An exception must not skip the clean-up below: the entry would stay in the table and its
    // waiters would never be released.
    try {
        auto downloading = download(url, path);
        stored = co_await downloading;
    } catch (const std::exception &e) {
        qWarning().noquote() << "icon cache:" << e.what();
    }
    // The entry goes before the waiters are released, so a caller that asks again after a failure
    // starts a new download instead of getting the old result.
    inFlight.remove(name);
    promise.reportResult(stored);
    promise.reportFinished();
    co_return stored;
}

// Returns the path only once the file is in place. The write has to be atomic because file() takes
// any existing file for a complete one.
Task<std::optional<QString>> IconFileCache::download(QUrl url, QString path)
{
    // This copy keeps the fetcher alive during the wait, even if setFetcher() replaces it
    // meanwhile.
    const std::shared_ptr<IconFetcher> using_ = fetcher;
    if (!using_) {
        co_return std::nullopt;
    }
    auto fetching = using_->fetch(url);
    const std::optional<QByteArray> bytes = co_await fetching;
    if (!bytes) {
        co_return std::nullopt;
    }
    if (!QDir().mkpath(dir)) {
        co_return std::nullopt;
    }
    // A cache: fetched again when lost, so neither synced nor told to the user.
    if (auto written =
            platform::writeFileAtomically(path, *bytes, {.ownerOnly = false, .durable = false, .userData = false});
        !written) {
        qWarning().noquote() << "icon cache: cannot store" << path << ":" << written.error().message;
        co_return std::nullopt;
    }
    co_return path;
}

TargetIconView::TargetIconView(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void TargetIconView::setSrc(const QString &value)
{
    if (value == source) {
        return;
    }
    source = value;
    emit srcChanged();
    load();
}

// Item size in device pixels: 24 x 24 at a ratio of 1.5 gives 36 x 36. The minimum of 1 matters
// before layout, since decodeIcon() returns nothing for an empty size.
QSize TargetIconView::pixelSize() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio)));
}

void TargetIconView::load()
{
    // Raised for every kind of source, so a download still running for the previous one finds
    // itself outdated even if the new source is empty or inline.
    const quint64 mine = ++generation;
    const IconSource what = classifyIconSource(source);
    switch (what.kind) {
    case IconSource::Kind::none:
        show(Shown::DefaultIcon);
        return;
    case IconSource::Kind::refused:
        show(Shown::Empty);
        return;
    // Inline bytes are decoded as a bitmap only, so inline SVG ends as the default icon.
    case IconSource::Kind::inlineData: {
        // Decoded at once, so the previous picture stays until the new one replaces it.
        const QImage decoded = decodeIcon(what.data, false, pixelSize());
        show(decoded.isNull() ? Shown::DefaultIcon : Shown::Picture, decoded);
        return;
    }
    case IconSource::Kind::web:
        break;
    }
    show(Shown::Empty);
    QPointer<TargetIconView> self(this);
    // Judged from the source text, because the cached file is named by a bare hash without an
    // extension.
    const bool svg = isSvg(source);
    launch(QStringLiteral("CommonTargetIcon"), [self, mine, url = what.url, svg]() -> Task<void> {
        auto fetching = IconFileCache::instance().file(url);
        const std::optional<QString> path = co_await fetching;
        // The view may be gone or have moved on to another load by now. A failed download leaves
        // the empty box set above.
        if (!self || self->generation != mine || !path) {
            co_return;
        }
        QFile file(*path);
        // One byte beyond the limit is requested so that an oversized file can be told from one of
        // exactly 1 MiB.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(kIconMaxBytes + 1) : QByteArray();
        const QImage decoded = bytes.size() > kIconMaxBytes ? QImage() : decodeIcon(bytes, svg, self->pixelSize());
        self->show(decoded.isNull() ? Shown::DefaultIcon : Shown::Picture, decoded);
    });
}

void TargetIconView::show(Shown value, QImage picture)
{
    // Replaced before the signal, so that a handler reading picture() sees the new image. The
    // repaint is requested even when the state stays the same, as one picture may follow another.
    image = std::move(picture);
    if (value != state) {
        state = value;
        emit shownChanged();
    }
    update();
}

void TargetIconView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a shown picture depends on the size; a download under way asks for the pixel size when
    // it ends. Moving the item reloads nothing.
    if (newGeometry.size() != oldGeometry.size() && state == Shown::Picture) {
        load();
    }
}

void TargetIconView::paint(QPainter *painter)
{
    if (state != Shown::Picture || image.isNull()) {
        return;
    }
    // Fits and centres the image: 48 x 24 in a 24 x 24 item is drawn 24 x 12, starting 6 down from
    // the top.
    const QSizeF drawn = QSizeF(image.size()).scaled(boundingRect().size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace vesk
