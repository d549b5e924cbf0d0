/*
 * Sends a local picture to an image host as one form-encoded POST and returns the address the host
 * reports. uploadImage() checks the key and the file, builds the address with uploadUrl(), waits
 * for the request under a time limit and leaves the verdict on the answer to readReply(). Refusals
 * and the host's own error messages are thrown through failUpload(), while a timeout, a missing
 * HTTP status and a malformed answer have exception types of their own. The host setting is shared
 * by the whole process and is read once per upload, after the file has been loaded.
 */
#include "account/features/ticket/imgbb_service.h"

#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "state/http_overrides.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace vesk::account {
namespace {

const FileLogger imgbbLogger(QStringLiteral("imgbb_service"));

QString &imgbbHostSetting()
{
    static QString host = QStringLiteral("https://api.imgbb.com");
    return host;
}

// [[noreturn]] lets readReply() end on this call without returning a value.
[[noreturn]] void failUpload(const QString &message)
{
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

} // namespace

QString ImgBBService::uploadHost()
{
    return imgbbHostSetting();
}

void ImgBBService::setUploadHost(const QString &host)
{
    imgbbHostSetting() = host;
}

QUrl ImgBBService::uploadUrl(const QString &host, const QString &key)
{
    QString base = host;
    // A host that ends in one or more slashes still gives a single slash before "1/upload".
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    QUrl url(base + QStringLiteral("/1/upload"));
    QUrlQuery query;
    // Fully encoded: "&", "=", "+" and "#" in a configured key stay part of the key.
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query);
    return url;
}

QString ImgBBService::readReply(int status, const QByteArray &body)
{
    // Even another 2xx status fails here without the body being read, so the host's own message is
    // used only when it comes with 200.
    if (status != 200) {
        failUpload(QStringLiteral("上传失败 (HTTP %1)").arg(status));
    }
    const std::expected<Json, QString> parsed = json::parse(QByteArrayView(body));
    // Text that does not parse becomes a null value, so it fails the same object check as an array
    // or a number would.
    const Json reply = parsed ? *parsed : Json();
    if (!reply.is_object()) {
        throw FormatException(QStringLiteral("图床返回的不是 JSON 对象"));
    }
    const auto success = reply.find("success");
    // Only the boolean true counts; the number 1 or the text "true" leads to the error branch
    // below.
    if (success != reply.end() && success->is_boolean() && success->get<bool>()) {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_object()) {
            const auto url = data->find("url");
            if (url != data->end() && url->is_string() && !url->get<std::string>().empty()) {
                return QString::fromStdString(url->get<std::string>());
            }
        }
        throw FormatException(QStringLiteral("图床返回缺少图片地址"));
    }
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) {
            failUpload(QString::fromStdString(message->get<std::string>()));
        }
    }
    failUpload(QStringLiteral("上传失败"));
}

Task<QString> ImgBBService::uploadImage(QString path) const
{
    if (key.isEmpty()) {
        failUpload(QStringLiteral("图片上传未配置（请在远程配置中设置 ticket.imgbb_api_key）"));
    }
    // The size is known before anything is read, so a huge file is refused without loading it.
    const QFileInfo info(path);
    // A missing file has size 0 here and fails at open() instead. Exactly 5242880 bytes are still
    // accepted.
    if (info.size() > maxBytes) {
        failUpload(QStringLiteral("图片不能超过 5MB"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failUpload(QStringLiteral("无法读取图片: ") + info.fileName());
    }
    // One byte more than allowed tells a file that grew since its size was read.
    const QByteArray bytes = file.read(maxBytes + 1);
    file.close();
    if (bytes.size() > maxBytes) {
        failUpload(QStringLiteral("图片不能超过 5MB"));
    }

    const QUrl url = uploadUrl(uploadHost(), key);
    // Form-encoded: "+", "/" and "=" of the base64 text are escaped so that the host reads them back unchanged.
    const QByteArray body = "image=" + QUrl::toPercentEncoding(QString::fromLatin1(bytes.toBase64()));

    // The client is held in the coroutine's frame, because it has to outlive the request across
    // the wait.
    auto client = std::unique_ptr<QNetworkAccessManager>(
        VeskHttpOverrides::isInstalled() ? VeskHttpOverrides::createHttpClient() : new QNetworkAccessManager());
    if (!VeskHttpOverrides::isInstalled()) {
        applyInsecureTlsIfAllowed(client.get());
    }
    QNetworkRequest request{url};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The address contains the key, so it is masked before it is logged.
    imgbbLogger.info(QStringLiteral("[图床] 上传图片 %1 字节 到 %2").arg(bytes.size()).arg(maskUrl(url.toString())));
    // The pointer turns null if the reply is destroyed during the wait, which is why it is tested
    // again afterwards.
    QPointer<QNetworkReply> reply = client->post(request, body);

    // The whole exchange is bounded on the client's clock; at the limit the request is dropped, which finishes it.
    bool timedOut = false;
    Timer limit;
    limit.start(requestLimit, [reply, &timedOut] {
        timedOut = true;
        if (reply) {
            reply->abort();
        }
    });
    // A reply that has already finished does not emit the signal again, so waiting for it would
    // only end at the time limit.
    if (reply && !reply->isFinished()) {
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    }
    limit.stop();
    // This comes before the reply is examined, because abort() also finishes the request and would
    // otherwise look like a transport error.
    if (timedOut) {
        imgbbLogger.warning(QStringLiteral("[图床] 上传超时"));
        throw TimeoutException(QStringLiteral("图片上传超过 %1 秒").arg(requestLimit.count()));
    }
    if (!reply) {
        failUpload(QStringLiteral("上传失败"));
    }
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived at all. An answer such as 403 does have one and goes
    // on to readReply().
    if (!status.isValid()) {
        imgbbLogger.warning(QStringLiteral("[图床] 上传失败: ") + scrubForLog(reply->errorString()));
        throw SocketException(reply->errorString());
    }
    const QByteArray answer = reply->readAll();
    try {
        co_return readReply(status.toInt(), answer);
    } catch (const std::exception &error) {
        imgbbLogger.warning(QStringLiteral("[图床] 上传失败: ") + scrubForLog(QString::fromUtf8(error.what())));
        throw;
    }
}

} // namespace vesk::account
