#include "account/features/update_check/services/update_installer.h"

#include "account/features/update_check/services/update_service.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/package_info_source.h"
#include "platform/file_opener.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/latest_wins_serializer.h"
#include "state/http_overrides.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <qcoronetworkreply.h>
#include <qcorosignal.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace vesk::account {

namespace {

const FileLogger installerLogger(QStringLiteral("update_installer"));

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

std::unique_ptr<QNetworkAccessManager> strictClient()
{
    std::unique_ptr<QNetworkAccessManager> client(VeskHttpOverrides::createHttpClient());
    // Redirects are followed, but never from https down to http.
    client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    enforceStrictTls(client.get());
    return client;
}

// The file name a Content-Disposition header gives, plain or extended, without a character-set prefix or quotes.
std::optional<QString> dispositionFileName(const QString &header)
{
    static const QRegularExpression pattern(QStringLiteral("filename\\*?=(?:[^;]*?'')?\"?([^\";]+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(header);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QUrl::fromPercentEncoding(match.captured(1).trimmed().toUtf8());
}

QString bareContentType(const QString &value)
{
    return value.toLower().section(QLatin1Char(';'), 0, 0).trimmed();
}

std::optional<QString> packageExtensionOf(const QString &name)
{
    const QString lower = name.toLower();
    for (const QString &extension : UpdateInstaller::packageExtensions()) {
        if (lower.endsWith(extension)) {
            return extension;
        }
    }
    return std::nullopt;
}

// Only characters that mean nothing to any shell or file system; no leading dot, a bounded length.
QString sanitizeFileName(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        out.append(plain ? c : QLatin1Char('_'));
    }
    while (out.startsWith(QLatin1Char('.'))) {
        out.remove(0, 1);
    }
    return out.right(120);
}

QString runningPackageVersion()
{
    const std::optional<AppPackageInfo> info = currentPackageInfo();
    return info ? info->version : QString();
}

QString hexOf(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

// The end of a reply the installer waits for: Qt finishing it, or the installer giving it up.
struct ReplyEnd {
    std::shared_ptr<vesk::detail::SharedOutcome<bool>> outcome = std::make_shared<vesk::detail::SharedOutcome<bool>>();
    bool woken = false;
    bool givenUp = false;
};

// Resumes the waiting download from the event loop, never inside one of the reply's own signals.
void wakeEnd(const std::shared_ptr<ReplyEnd> &end)
{
    if (std::exchange(end->woken, true)) {
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [outcome = end->outcome] { outcome->setValue(true); });
}

void giveUp(const std::shared_ptr<ReplyEnd> &end)
{
    end->givenUp = true;
    wakeEnd(end);
}

// Waits for the reply to finish or be given up; a limit, when given, gives it up first. A reply given up is never
// aborted: Qt 6.4 fails an aborted reply a second time with a failure its network thread had already queued. It is
// disconnected from its readers and deleted later instead, which stops its transfer.
Task<void> ended(QNetworkReply *reply, std::shared_ptr<ReplyEnd> end,
                 std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    QObject::connect(reply, &QNetworkReply::finished, reply, [end] { wakeEnd(end); });
    if (reply->isFinished()) {
        wakeEnd(end);
    }
    Timer limitTimer;
    if (limit) {
        limitTimer.start(*limit, [end] { giveUp(end); });
    }
    co_await vesk::detail::SharedOutcome<bool>::wait(end->outcome);
    if (end->givenUp) {
        giveUpReply(reply);
    }
}

} // namespace

UpdateInstaller::UpdateInstaller() : UpdateInstaller(Options{}) {}

const QStringList &UpdateInstaller::packageExtensions()
{
    static const QStringList list{QStringLiteral(".apk"), QStringLiteral(".dmg"), QStringLiteral(".pkg"),
                                  QStringLiteral(".exe"), QStringLiteral(".msi"), QStringLiteral(".appimage"),
                                  QStringLiteral(".deb")};
    return list;
}

const QStringList &UpdateInstaller::packageContentTypes()
{
    static const QStringList list{QStringLiteral("application/vnd.android.package-archive"),
                                  QStringLiteral("application/octet-stream"),
                                  QStringLiteral("application/x-msdownload"),
                                  QStringLiteral("application/x-msi"),
                                  QStringLiteral("application/x-apple-diskimage"),
                                  QStringLiteral("application/x-debian-package"),
                                  QStringLiteral("application/vnd.debian.binary-package"),
                                  QStringLiteral("application/x-executable"),
                                  QStringLiteral("binary/octet-stream")};
    return list;
}

bool UpdateInstaller::isDirectPackageUrl(const QString &url)
{
    const QUrl parsed(url.trimmed());
    return parsed.isValid() && packageExtensionOf(parsed.path()).has_value();
}

bool UpdateInstaller::looksInstallableFromHeaders(const std::optional<QString> &contentDisposition,
                                                  const std::optional<QString> &contentType)
{
    const QString disposition = contentDisposition.value_or(QString()).toLower();
    if (!disposition.isEmpty()) {
        if (const std::optional<QString> name = dispositionFileName(disposition);
            name && packageExtensionOf(name->trimmed())) {
            return true;
        }
    }
    const QString type = bareContentType(contentType.value_or(QString()));
    if (!type.isEmpty() && !type.startsWith(QLatin1String("text/"))) {
        return packageContentTypes().contains(type);
    }
    return false;
}

QString UpdateInstaller::installerFileName(const QUrl &url, const QString &contentDisposition,
                                           const QString &contentType)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    QString name = path.section(QLatin1Char('/'), -1);
    if (!packageExtensionOf(name)) {
        // A quoted name may hold ";" and blanks; the sanitising below takes care of them.
        static const QRegularExpression quoted(QStringLiteral("filename=\"([^\"]+)\""),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch quotedMatch = quoted.match(contentDisposition);
        if (const std::optional<QString> given = quotedMatch.hasMatch()
                                                     ? std::optional<QString>(quotedMatch.captured(1))
                                                     : dispositionFileName(contentDisposition);
            given && packageExtensionOf(*given)) {
            // The server's name may carry a path; only its last part counts.
            name = given->section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
        } else {
            static const QList<std::pair<QString, QString>> byType{
                {QStringLiteral("application/vnd.android.package-archive"), QStringLiteral(".apk")},
                {QStringLiteral("application/x-msdownload"), QStringLiteral(".exe")},
                {QStringLiteral("application/x-msi"), QStringLiteral(".msi")},
                {QStringLiteral("application/x-apple-diskimage"), QStringLiteral(".dmg")},
                {QStringLiteral("application/x-debian-package"), QStringLiteral(".deb")},
                {QStringLiteral("application/vnd.debian.binary-package"), QStringLiteral(".deb")}};
            const QString type = bareContentType(contentType);
            for (const auto &[known, extension] : byType) {
                if (type == known) {
                    name = (name.isEmpty() ? QStringLiteral("installer") : name) + extension;
                    break;
                }
            }
        }
    }
    name = sanitizeFileName(name);
    return QStringLiteral("update_") + (name.isEmpty() ? QStringLiteral("installer") : name);
}

bool UpdateInstaller::canInstallInApp(const std::optional<QString> &expectedSha256,
                                      const std::optional<QString> &expectedSig,
                                      const std::optional<QString> &version) const
{
    const auto given = [](const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); };
    return options.signature.enabled() && given(expectedSha256) && given(expectedSig) && given(version);
}

Task<void> UpdateInstaller::downloadAndInstall(QString url, std::optional<QString> expectedSha256,
                                               std::optional<QString> expectedSig, std::optional<QString> version,
                                               std::function<void(double)> onProgress, vesk::CancelToken *token)
{
    AppLocalizations &texts = appLocalizations();
    const QUrl address(url.trimmed());
    if (address.scheme().toLower() != QLatin1String("https")) {
        fail(texts.updDownloadFailed() + QStringLiteral(": insecure update URL scheme"));
    }
    // Nothing unsigned runs from inside the client; the caller opens the address in the browser instead.
    if (!canInstallInApp(expectedSha256, expectedSig, version)) {
        fail(texts.updDownloadFailed() + QStringLiteral(": the update is not signed"));
    }
    // The signature binds the version to the file; a version that is not newer is an older package served again.
    const QString running = options.runningVersion ? options.runningVersion() : runningPackageVersion();
    if (!UpdateService::compareVersions(running, *version).newer) {
        installerLogger.warning(QStringLiteral("拒绝安装: 版本 ") + *version + QStringLiteral(" 不比当前 ") + running +
                                QStringLiteral(" 新"));
        fail(texts.updDownloadFailed() + QStringLiteral(": version ") + *version +
             QStringLiteral(" is not newer than the running ") + running);
    }
    const QString root = options.tempRoot.isEmpty() ? QDir::tempPath() : options.tempRoot;
    // A fresh folder only this user can enter, so nobody can swap the file between its check and its start.
    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("vesk-update-XXXXXX")));
    if (!folder.isValid()) {
        fail(texts.updDownloadFailed() + QStringLiteral(": ") + folder.errorString());
    }
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString partPath = folder.filePath(QStringLiteral("download.part"));

    const std::unique_ptr<QNetworkAccessManager> client = strictClient();
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "*/*");
    // The bytes as sent, so that the size the reply announces is the size that arrives (an unpacked answer would
    // outgrow it).
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(int(options.receiveLimit.count()));
    QNetworkReply *reply = client->get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    // Shared with the slots below, which may outlive this frame until the reply is gone.
    struct Progress {
        QFile part;
        qint64 written = 0;
        bool cancelled = false;
        bool writeFailed = false;
        // Why the download was stopped for its size; empty while it keeps within it.
        QString tooLarge;
    };
    const auto progress = std::make_shared<Progress>();
    progress->part.setFileName(partPath);
    if (!progress->part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(texts.updDownloadFailed() + QStringLiteral(": ") + progress->part.errorString());
    }
    // A reply is held to the size it announces, and none may announce more than the ceiling: an endless or
    // oversized answer stops at once instead of filling the disk before the signature can refuse it.
    const qint64 ceiling = options.sizeCeiling;
    const auto end = std::make_shared<ReplyEnd>();
    const auto withinSize = [progress, reply, ceiling, end](qint64 incoming) {
        const QVariant header = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = header.isValid() ? header.toLongLong() : -1;
        if (announced > ceiling) {
            progress->tooLarge =
                QStringLiteral("the update announces %1 bytes, more than the %2 allowed").arg(announced).arg(ceiling);
        } else if (progress->written + incoming > (announced >= 0 ? announced : ceiling)) {
            progress->tooLarge =
                announced >= 0 ? QStringLiteral("the update sent more than the %1 bytes it announced").arg(announced)
                               : QStringLiteral("the update sent more than the %1 bytes allowed").arg(ceiling);
        }
        if (progress->tooLarge.isEmpty()) {
            return true;
        }
        giveUp(end);
        return false;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [withinSize] { withinSize(0); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [progress, reply, withinSize, end] {
        if (!progress->tooLarge.isEmpty() || progress->cancelled) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (!withinSize(chunk.size())) {
            return;
        }
        if (!progress->writeFailed && progress->part.write(chunk) != chunk.size()) {
            progress->writeFailed = true;
            giveUp(end);
        }
        progress->written += chunk.size();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress](qint64 received, qint64 total) {
        if (onProgress) {
            onProgress(total >= 1 ? double(received) / double(total) : -1.0);
        }
    });
    if (token) {
        QObject::connect(token, &vesk::CancelToken::cancelled, reply, [progress, end] {
            progress->cancelled = true;
            giveUp(end);
        });
        if (token->isCancelled()) {
            progress->cancelled = true;
            giveUp(end);
        }
    }
    co_await ended(reply, end);
    if (!end->givenUp && reply->bytesAvailable() > 0 && !progress->writeFailed && progress->tooLarge.isEmpty()) {
        const QByteArray rest = reply->readAll();
        if (withinSize(rest.size())) {
            progress->writeFailed = progress->part.write(rest) != rest.size();
        }
    }
    // Writes land in QFile's buffer first: only a flush shows that the disk took them.
    if (!progress->writeFailed && !progress->cancelled && progress->tooLarge.isEmpty() && !progress->part.flush()) {
        progress->writeFailed = true;
    }
    progress->part.close();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (progress->cancelled) {
        folder.remove();
        throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("download cancelled"));
    }
    if (!progress->tooLarge.isEmpty()) {
        folder.remove();
        installerLogger.warning(QStringLiteral("安装包下载超出大小: ") + progress->tooLarge);
        fail(texts.updDownloadFailed() + QStringLiteral(": ") + progress->tooLarge);
    }
    if (progress->writeFailed) {
        const QString why = progress->part.errorString();
        folder.remove();
        fail(texts.updDownloadFailed() + QStringLiteral(": ") + why);
    }
    if (const std::exception_ptr error = replyError(reply)) {
        folder.remove();
        QString message;
        try {
            std::rethrow_exception(error);
        } catch (const HttpClientException &e) {
            message =
                e.message().isEmpty() ? QString::fromLatin1(HttpClientException::kindName(e.kind())) : e.message();
        } catch (const NamedException &e) {
            message = e.message();
        }
        fail(texts.updDownloadFailed() + QStringLiteral(": ") + message);
    }
    if (status < 200 || status >= 300) {
        folder.remove();
        fail(texts.updDownloadFailed() + QStringLiteral(": HTTP %1").arg(status));
    }

    // After redirects the package's own address names it; the first one is often a bare link ("/download/5").
    const QString name = installerFileName(reply->url(), QString::fromUtf8(reply->rawHeader("Content-Disposition")),
                                           QString::fromUtf8(reply->rawHeader("Content-Type")));
    const QString target = folder.filePath(name);
    if (!QFile::rename(partPath, target)) {
        folder.remove();
        fail(texts.updDownloadFailed() + QStringLiteral(": cannot name the downloaded file"));
    }

    // From here on only `target` is read, checked and opened. An installer is tens of megabytes: its digest is
    // taken on a worker, not on the window's thread. A named future, not a temporary inside co_await (g++ 12).
    auto hashing = QtConcurrent::run([target]() -> std::optional<QByteArray> {
        QFile file(target);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
            return std::nullopt;
        }
        return hash.result();
    });
    const std::optional<QByteArray> hashed = co_await hashing;
    if (!hashed) {
        folder.remove();
        fail(texts.updDownloadFailed() + QStringLiteral(": cannot read the downloaded file"));
    }
    const QByteArray digest = *hashed;
    const QString expected = expectedSha256.value_or(QString()).trimmed().toLower();
    if (!expected.isEmpty() && expected != hexOf(digest)) {
        folder.remove();
        installerLogger.warning(QStringLiteral("安装包校验失败: SHA-256 不一致"));
        fail(texts.updChecksumMismatch());
    }
    if (options.signature.enabled()) {
        const SignatureCheck check =
            options.signature.check(UpdateSignature::signedMessage(digest, *version), expectedSig);
        // A configured key accepts only a verified signature: "no signature" is not good enough here.
        if (!check.ok || check.reason != QLatin1String("verified")) {
            folder.remove();
            installerLogger.warning(QStringLiteral("安装包签名校验失败: ") + check.reason);
            fail(texts.updChecksumMismatch() + QStringLiteral(" (sig: ") + check.reason + QStringLiteral(")"));
        }
    }
    const std::optional<QString> refused =
        options.openFile ? options.openFile(target) : platform::FileOpener::instance().openDetached(target);
    if (refused) {
        folder.remove();
        fail(texts.updOpenInstallerFailed() + QStringLiteral(": ") + *refused);
    }
    // The installer owns the folder now.
    folder.setAutoRemove(false);
    installerLogger.info(QStringLiteral("安装包已校验并打开: ") + name);
}

Task<bool> UpdateInstaller::resolveIsDirectPackageUrl(QString url)
{
    const QUrl address(url.trimmed());
    if (!address.isValid() || address.scheme().toLower() != QLatin1String("https")) {
        co_return false;
    }
    if (isDirectPackageUrl(url)) {
        co_return true;
    }
    const std::unique_ptr<QNetworkAccessManager> client = strictClient();
    QNetworkRequest request(address);
    request.setTransferTimeout(int(options.headTransferLimit.count()));
    QNetworkReply *reply = client->head(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    co_await ended(reply, std::make_shared<ReplyEnd>(), options.headLimit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() >= 400 || status.toInt() <= 0) {
        co_return false;
    }
    const QByteArray disposition = reply->rawHeader("Content-Disposition");
    const QByteArray type = reply->rawHeader("Content-Type");
    co_return looksInstallableFromHeaders(
        disposition.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(disposition)),
        type.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(type)));
}

} // namespace vesk::account
