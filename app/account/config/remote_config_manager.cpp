/*
 * Downloads remote configuration documents from several sources, decodes them and picks a primary
 * and a backup. RemoteConfigManager starts every source together; each OssConfigSource downloads
 * its text through SimpleHttpClient, hands it to smartDecrypt, and accepts the outcome when it
 * parses as a JSON object. Download and decoding problems travel as failed ConfigResult values, so
 * one bad source does not stop the others; an empty source list throws instead. The extra root
 * certificates are process-wide state read at the start of each download, so they must be set
 * before the first fetch that depends on them.
 */
#include "account/config/remote_config_manager.h"

#include "common/build_settings.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/delete_later.h"
#include "runtime/frame_scope.h"
#include "state/http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <exception>

namespace vesk::account {

namespace {

const FileLogger remoteConfigLogger(QStringLiteral("remote_config_manager"));
constexpr std::chrono::milliseconds errorBodyLimit{3000};

// A function-local static, so the list is constructed on first use and does not depend on the
// initialisation order of other globals. Every SimpleHttpClient shares it.
QList<QSslCertificate> &extraRoots()
{
    static QList<QSslCertificate> roots;
    return roots;
}

// Reports malformed bytes as nullopt instead of passing on text with replacement characters.
// smartDecrypt relies on this to notice a wrong key, and getString to reject a damaged body.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Makes a response body fit on one log line: each run of whitespace, line breaks included, becomes
// one space. A 450-character result is cut to 300 characters plus the ellipsis, 301 in all.
QString collapsed(const QString &body)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = QString(body).replace(space, QStringLiteral(" ")).trimmed();
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("…");
    return text;
}

// Supplies a coarse category for the log and nothing else. It is consulted when no HTTP status
// arrived or when a redirect was refused as insecure; codes without a case of their own, such as a
// cancelled operation, fall into HttpException.
QString errorName(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("SocketException");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("HandshakeException");
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("RedirectException");
    default:
        return QStringLiteral("HttpException");
    }
}

} // namespace

QString toString(RemoteConfigStatus status)
{
    return status == RemoteConfigStatus::success ? QStringLiteral("RemoteConfigStatus.success")
                                                 : QStringLiteral("RemoteConfigStatus.error");
}

// A success carries data and no error; failure() below builds the exact opposite. Creating results
// through these two keeps success, status and the two optionals consistent with each other.
ConfigResult ConfigResult::ok(Json data, QString source)
{
    return {true, std::move(data), std::nullopt, std::move(source), RemoteConfigStatus::success};
}

ConfigResult ConfigResult::failure(QString error, QString source)
{
    return {false, std::nullopt, std::move(error), std::move(source), RemoteConfigStatus::error};
}

// Prints the two statuses alone, so logging a result does not expose configuration content.
QString MultiConfigResult::toString() const
{
    return QStringLiteral("MultiConfigResult{primary: %1, backup: %2}")
        .arg(account::toString(primary.status), account::toString(backup.status));
}

// Replaces the whole list rather than appending to it. Requests already started keep the TLS
// configuration they were given.
void SimpleHttpClient::setExtraTrustedRoots(QList<QSslCertificate> roots)
{
    extraRoots() = std::move(roots);
}

// Returns the body of a 200 response as text, and nullopt for every other status, a time-out, a
// network error or invalid UTF-8. Callers cannot tell these apart from the result; the distinction
// exists only in the log.
Task<std::optional<QString>> SimpleHttpClient::getString(QString url, std::chrono::milliseconds timeout)
{
    remoteConfigLogger.info(QStringLiteral("[SimpleHttpClient] 请求 OSS 配置"));
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    // Straight to the object storage, whatever the process-wide proxy rule says.
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Never from https down to http; every hop's certificate is verified like the first one's.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    enforceStrictTls(manager.get());

    QNetworkRequest request{QUrl(url)};
    request.setMaximumRedirectsAllowed(5);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The extra roots are added to the default authorities, not put in their place, so publicly
    // certified hosts keep working when the list is set.
    if (!extraRoots().isEmpty())
        tls.addCaCertificates(extraRoots());
    request.setSslConfiguration(tls);

    // The handlers below write into this frame: they die with it, whatever the reply still emits afterwards.
    FrameScope scope;
    QNetworkReply *reply = scope.adoptReply(manager->get(request));
    // Two flags because the two expiries mean different things: timedOut makes the whole request a
    // time-out, while errorBodyTimedOut still lets the received status code be logged and merely
    // drops the incomplete body.
    bool timedOut = false;
    bool errorBodyTimedOut = false;
    Timer &timer = scope.timer();
    const auto expire = [&timedOut, reply] {
        timedOut = true;
        abortUnlessEnded(reply);
    };
    // Opening the request, the response head and the body each get the whole time-out; the body of a refusal is
    // only read for the log, so it gets a short limit of its own.
    timer.start(timeout, expire);
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, scope.context(), [&timer, &errorBodyTimedOut, expire, timeout, reply] {
            const QVariant head = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const int code = head.toInt();
            // Redirects take the other branch, since a further hop and its response are still to
            // come and need the full time. With a 10 s time-out, a 404 leaves 3 s for its body and
            // a 302 or 200 gets 10 s again; with a 2 s time-out, the 404 gets 2 s because the
            // smaller value wins.
            if (head.isValid() && code != 200 && (code < 300 || code > 399)) {
                timer.start(std::min<std::chrono::milliseconds>(timeout, errorBodyLimit), [&errorBodyTimedOut, reply] {
                    errorBodyTimedOut = true;
                    abortUnlessEnded(reply);
                });
            } else {
                timer.start(timeout, expire);
            }
        });
    // Resumes when the reply finishes, which includes being aborted by one of the expiry handlers,
    // so the code below must work out which ending it was.
    co_await reply;
    timer.stop();

    std::optional<QString> result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before the status: a reply aborted halfway through its body may already hold a valid
    // 200, and its partial content must not be returned as a configuration.
    if (timedOut) {
        // The division is done in double so that fractions survive: 2500 ms is logged as 2.5 s.
        remoteConfigLogger.warning(
            QStringLiteral("[SimpleHttpClient] 请求超时 (%1s)").arg(double(timeout.count()) / 1000.0));
    } else if (status.isValid() && reply->error() != QNetworkReply::InsecureRedirectError) {
        const int code = status.toInt();
        remoteConfigLogger.info(QStringLiteral("[SimpleHttpClient] 响应: %1").arg(code));
        const QByteArray body = reply->readAll();
        if (code == 200) {
            result = strictUtf8(body);
            if (result)
                remoteConfigLogger.info(QStringLiteral("[SimpleHttpClient] 成功，数据长度: %1").arg(result->size()));
            else
                remoteConfigLogger.error(QStringLiteral("[SimpleHttpClient] 请求失败: FormatException"));
        } else {
            remoteConfigLogger.warning(QStringLiteral("[SimpleHttpClient] 非200状态码: %1").arg(code));
            // A body that did not arrive in time is left out of the log, like one that cannot be read.
            if (const auto text = strictUtf8(body); !errorBodyTimedOut && text && !text->trimmed().isEmpty())
                remoteConfigLogger.warning(QStringLiteral("[SimpleHttpClient] 响应体: ") + collapsed(*text));
        }
    } else {
        remoteConfigLogger.error(QStringLiteral("[SimpleHttpClient] 请求失败: ") + errorName(reply->error()));
    }
    co_return result;
}

QString placeholderXorKey()
{
    return QStringLiteral("XOR_KEY_NOT_SUPPLIED_BY_THE_BLD_");
}

// Never returns an empty key, because an empty build key is swapped for the fixed text above.
// smartDecrypt needs at least one key byte for its modulo.
QString defaultXorKey()
{
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(build::xorKey));
    return key.isEmpty() ? placeholderXorKey() : key;
}

// Accepts either plain JSON or Base64 of JSON XORed with a repeating key, trying plain JSON first.
// It does not throw on undecodable content but returns the input unchanged, so the caller has to
// parse the result itself to learn whether decoding worked. An empty given key counts as no key
// and selects the default.
QString smartDecrypt(const QString &content, const std::optional<QString> &givenKey)
{
    const QString key = givenKey && !givenKey->isEmpty() ? *givenKey : defaultXorKey();
    const QString trimmed = content.trimmed();
    const auto plain = json::parse(trimmed);
    if (plain) {
        remoteConfigLogger.info(QStringLiteral("[smartDecrypt] 内容为明文JSON，直接返回"));
        return trimmed;
    }
    // Only a hint for whoever reads the log; processing goes on. Text containing these quoted
    // names cannot pass the strict Base64 step below, because a quotation mark is outside that
    // alphabet, so it ends up returned as it came.
    if (trimmed.contains(QLatin1String("\"domains\"")) || trimmed.contains(QLatin1String("\"panel_type\"")))
        remoteConfigLogger.warning(
            QStringLiteral(
                "[smartDecrypt] ⚠️ 内容疑似明文JSON但格式错误（是否缺少开头的 { ？）: ") +
            plain.error());
    const bool placeholder = key == placeholderXorKey();
    if (placeholder)
        remoteConfigLogger.warning(QStringLiteral("[smartDecrypt] 使用默认占位密钥：构建时未提供 XOR_KEY"));
    try {
        const auto decoded =
            QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Empty input needs its own test, since it decodes without error to zero bytes.
        if (!decoded || trimmed.isEmpty())
            throw std::runtime_error("FormatException: not base64");
        QByteArray bytes = *decoded;
        const QByteArray keyBytes = key.toUtf8();
        // The key repeats over the data: with the key "ab", bytes 0 and 2 use 'a' and byte 1 uses
        // 'b'. A first byte 0x1a XOR 0x61 ('a') gives 0x7b, the opening brace of a JSON object.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(bytes[i] ^ keyBytes[i % keyBytes.size()]);
        const auto text = strictUtf8(bytes);
        if (!text)
            throw std::runtime_error("FormatException: not UTF-8 after decryption");
        // XOR itself cannot fail, so a wrong key shows up only as invalid UTF-8 above or as
        // unparsable JSON here.
        if (const auto parsed = json::parse(*text); !parsed)
            throw std::runtime_error(parsed.error().toStdString());
        remoteConfigLogger.info(QStringLiteral("[smartDecrypt] XOR+Base64 解密成功 (key=%1字符)").arg(key.size()));
        return *text;
    } catch (const std::exception &e) {
        const QString description = placeholder
                                        ? QStringLiteral("默认占位符（CI未注入XOR_KEY，请检查打包配置）")
                                        : QStringLiteral("已注入%1字符（与OSS配置加密密钥不匹配）").arg(key.size());
        remoteConfigLogger.error(
            QStringLiteral("[smartDecrypt] ❌ XOR解密失败 [%1]: %2").arg(description, QString::fromUtf8(e.what())));
        remoteConfigLogger.error(QStringLiteral("[smartDecrypt] 诊断: 数据长度=%1").arg(trimmed.size()));
        return content;
    }
}

OssConfigSource::OssConfigSource(QString url, QString name, std::chrono::milliseconds timeout,
                                 std::optional<QString> decryptKey)
    : url(std::move(url)), sourceName(std::move(name)), timeout(timeout), decryptKey(std::move(decryptKey))
{
}

// Turns a missing or blank download, undecodable text and JSON of the wrong shape into failure
// results labelled with the source name, which the manager uses in its own log lines.
Task<ConfigResult> OssConfigSource::fetchConfig()
{
    remoteConfigLogger.info(QStringLiteral("获取 OSS 配置 (%1)").arg(sourceName));
    const auto text = co_await client.getString(url, timeout);
    if (!text || text->trimmed().isEmpty())
        co_return ConfigResult::failure(QStringLiteral("OSS 配置数据为空"), sourceName);
    QString message;
    // Parsed again although smartDecrypt has already done so, because that function returns a
    // string and hands back the raw content on failure; this parse is what detects the failure.
    const auto parsed = json::parse(smartDecrypt(*text, decryptKey));
    if (!parsed) {
        message = QStringLiteral("OSS 配置解密/解析失败（XOR密钥不匹配或文件内容异常）");
    } else if (!parsed->is_object()) {
        // Valid JSON is not enough: a document such as [1] passes smartDecrypt as plain text but
        // is refused here, so a successful result always holds an object.
        message = QStringLiteral("OSS 配置源异常: TypeError (%1)").arg(QString::fromUtf8(parsed->type_name()));
    } else {
        remoteConfigLogger.info(QStringLiteral("OSS 配置获取成功 (%1)").arg(sourceName));
        co_return ConfigResult::ok(*parsed, sourceName);
    }
    remoteConfigLogger.error(message + QStringLiteral(" (%1)").arg(sourceName));
    co_return ConfigResult::failure(message, sourceName);
}

RemoteConfigManager::RemoteConfigManager(std::vector<std::unique_ptr<ConfigSource>> sources, int maxRetries,
                                         std::chrono::milliseconds retryDelay)
    : sources(std::move(sources)), maxRetries(maxRetries), retryDelay(retryDelay)
{
}

std::unique_ptr<RemoteConfigManager> RemoteConfigManager::fromSettings(const RemoteConfigSettings &settings)
{
    std::vector<std::unique_ptr<ConfigSource>> sources;
    // A source's own time-out wins over the shared one. List order is kept, and it matters: it
    // decides later which source becomes primary.
    for (const auto &s : settings.sources)
        sources.push_back(std::make_unique<OssConfigSource>(
            s.url, s.name, std::chrono::duration_cast<std::chrono::milliseconds>(s.timeout.value_or(settings.timeout)),
            s.decryptKey));
    return std::make_unique<RemoteConfigManager>(
        std::move(sources), settings.maxRetries,
        std::chrono::duration_cast<std::chrono::milliseconds>(settings.retryDelay));
}

namespace {
// All sources at once; results in list order, whatever order they arrive in.
Task<QList<ConfigResult>> fetchAll(const std::vector<std::unique_ptr<ConfigSource>> &sources)
{
    std::vector<Task<ConfigResult>> running;
    for (const auto &s : sources)
        running.push_back(s->fetchConfig());
    QList<ConfigResult> results;
    for (auto &t : running)
        results.push_back(co_await t);
    co_return results;
}
} // namespace

// Gives the first two successes in list order. If A fails and B, C and D succeed, B is primary, C
// is backup and D is ignored. A position nobody filled holds the failure result with source
// "none", so callers must check success on both.
Task<MultiConfigResult> RemoteConfigManager::fetchAllConfigs()
{
    if (sources.empty())
        throw std::runtime_error(
            QStringLiteral("没有可用的配置源，请在 config.yaml 中配置 remote_config.sources").toStdString());
    const ConfigResult none = ConfigResult::failure(QStringLiteral("未配置"), QStringLiteral("none"));
    QStringList errors;
    std::optional<ConfigResult> primary, backup;
    // Used for both rounds. Failures of the retry are neither logged here nor added to errors, so
    // the closing warning names each source's first-round error once.
    const auto take = [&](const QList<ConfigResult> &results, bool retry) {
        for (const auto &r : results) {
            if (!r.success) {
                if (!retry) {
                    errors << r.source + QStringLiteral(": ") + r.error.value_or(QString());
                    remoteConfigLogger.warning(QStringLiteral("[RemoteConfigManager] ❌ %1 失败: %2")
                                                   .arg(r.source, r.error.value_or(QString())));
                }
            } else if (!primary) {
                primary = r;
                remoteConfigLogger.info((retry ? QStringLiteral("[RemoteConfigManager] ✅ 重试主源成功: ")
                                               : QStringLiteral("[RemoteConfigManager] ✅ 主源成功: ")) +
                                        r.source);
            } else if (!backup) {
                backup = r;
                remoteConfigLogger.info((retry ? QStringLiteral("[RemoteConfigManager] ✅ 重试备源成功: ")
                                               : QStringLiteral("[RemoteConfigManager] ✅ 备源成功: ")) +
                                        r.source);
            }
        }
    };
    take(co_await fetchAll(sources), false);
    // One success is enough to skip the retry, even when the backup is still empty. With
    // maxRetries at 0 a failed first round is final.
    if (!primary && maxRetries > 0) {
        // One retry pass, whatever maxRetries says: a second full round costs as long as the slowest source.
        remoteConfigLogger.info(
            QStringLiteral("[RemoteConfigManager] 首轮全失败，并发重试所有 %1 个源...").arg(sources.size()));
        co_await sleepFor(retryDelay);
        take(co_await fetchAll(sources), true);
    }
    if (!primary)
        remoteConfigLogger.warning(QStringLiteral("[RemoteConfigManager] 所有配置源均失败: [") +
                                   errors.join(QStringLiteral(", ")) + QLatin1Char(']'));
    co_return MultiConfigResult{primary.value_or(none), backup.value_or(none)};
}

} // namespace vesk::account
