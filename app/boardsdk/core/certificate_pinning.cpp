/*
 * Pins HTTPS connections to one certificate by comparing PEM text. loadCertificate has to run
 * first: it stores either the expected text or a failure flag, and verifyCertificate reads both on
 * each check. Inside the check every refusal is an exception that ends in one handler, which logs
 * it and returns false, so callers see only a yes or no.
 */
#include "boardsdk/core/certificate_pinning.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_config.h"
#include "boardsdk/core/sdk_logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>

#include <exception>

namespace vesk::boardsdk {

void CertificatePinning::loadCertificate(const HttpConfig &config)
{
    SdkLogger::i(QStringLiteral("[HttpService] 📋 开始加载证书..."));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书固定: ") +
                 (config.enableCertificatePinning ? QStringLiteral("true") : QStringLiteral("false")));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书路径: ") +
                 config.certificateAssetPath.value_or(QStringLiteral("null")));
    // Each failing path sets the flag and also drops a certificate from an earlier load, so a
    // failed reload refuses connections instead of going on with the old pin.
    if (!config.certificateAssetPath || config.certificateAssetPath->isEmpty()) {
        certificateLoadFailed = true;
        expectedCertificate.reset();
        SdkLogger::w(QStringLiteral("[HttpService] ⚠️ 证书路径未配置"));
        return;
    }
    SdkLogger::i(QStringLiteral("[HttpService] 🔄 正在从 assets 加载证书: ") + *config.certificateAssetPath);
    QFile file(*config.certificateAssetPath);
    if (!file.open(QIODevice::ReadOnly)) {
        certificateLoadFailed = true;
        expectedCertificate.reset();
        SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书加载失败！"));
        SdkLogger::e(QStringLiteral("[HttpService]   - 错误: ") + file.errorString());
        SdkLogger::e(QStringLiteral("[HttpService]   - 所有 HTTPS 连接将被拒绝"));
        return;
    }
    // The content is not parsed here. A readable file with something else in it, such as a DER
    // certificate, counts as loaded and shows up only as a mismatch when a server is checked.
    const QString text = QString::fromUtf8(file.readAll());
    expectedCertificate = text;
    certificateLoadFailed = false;
    SdkLogger::i(QStringLiteral("[HttpService] ✅ 证书加载成功！"));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书内容长度: ") + QString::number(text.size()) +
                 QStringLiteral(" 字符"));
    SdkLogger::i(QStringLiteral("[HttpService]   - 证书前100字符: ") + text.left(100));
}

bool CertificatePinning::verifyCertificate(const QSslCertificate &certificate, const QString &host, int port) const
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    try {
        SdkLogger::i(QStringLiteral("[HttpService] 🔐 开始验证证书: ") + where);
        // Tested before the missing certificate, since a failed load leaves both conditions true
        // and this message names the actual cause.
        if (certificateLoadFailed) {
            SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书加载失败，拒绝连接"));
            throw CertificateException(QStringLiteral("Certificate pinning is enabled but certificate failed to load. "
                                                      "Refusing connection for security reasons."));
        }
        // Reached when loadCertificate was never called: the flag still has its initial false, but
        // there is no text to compare with.
        if (!expectedCertificate) {
            SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书固定已启用但未加载期望证书"));
            throw CertificateException(QStringLiteral("Certificate pinning is enabled but no expected certificate is "
                                                      "available. Refusing connection for security reasons."));
        }
        if (certificate.isNull()) {
            throw CertificateException(QStringLiteral("Certificate verification failed for ") + where +
                                       QStringLiteral(". The server presented no certificate."));
        }
        SdkLogger::i(QStringLiteral("[HttpService] 📜 服务器证书信息:"));
        SdkLogger::i(QStringLiteral("[HttpService]   - 主体: ") + certificate.subjectDisplayName());
        SdkLogger::i(QStringLiteral("[HttpService]   - 签发者: ") + certificate.issuerDisplayName());
        SdkLogger::i(QStringLiteral("[HttpService]   - 有效期: ") + certificate.effectiveDate().toString(Qt::ISODate) +
                     QStringLiteral(" ~ ") + certificate.expiryDate().toString(Qt::ISODate));
        const QString expected = *expectedCertificate;
        // Encodes the server's certificate in the same form as the file, so the two can be
        // compared as text. The whole certificate counts, not just its key: a renewed one with the
        // same key is refused until the file is replaced.
        const QString actual = QString::fromLatin1(certificate.toPem());
        SdkLogger::i(QStringLiteral("[HttpService] 🔍 比较证书指纹..."));
        SdkLogger::i(QStringLiteral("[HttpService]   - 期望证书长度: ") + QString::number(expected.size()) +
                     QStringLiteral(" 字符"));
        SdkLogger::i(QStringLiteral("[HttpService]   - 服务器证书长度: ") + QString::number(actual.size()) +
                     QStringLiteral(" 字符"));
        // Line breaks may differ between the file and Qt's output: "AB\r\nCD" and "AB\nCD" both
        // become "ABCD". The BEGIN and END lines lose their spaces on both sides alike.
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QString a = QString(expected).remove(space);
        const QString b = QString(actual).remove(space);
        SdkLogger::i(QStringLiteral("[HttpService]   - 标准化后期望证书长度: ") + QString::number(a.size()));
        SdkLogger::i(QStringLiteral("[HttpService]   - 标准化后服务器证书长度: ") + QString::number(b.size()));
        // Anything else in the file breaks the match, such as a second certificate or a note above
        // the BEGIN line.
        if (a == b) {
            SdkLogger::i(QStringLiteral("[HttpService] ✅ 证书验证成功！"));
            return true;
        }
        SdkLogger::e(QStringLiteral("[HttpService] ❌ 证书不匹配！"));
        SdkLogger::e(QStringLiteral("[HttpService]   - 期望证书前100字符: ") + a.left(100));
        SdkLogger::e(QStringLiteral("[HttpService]   - 服务器证书前100字符: ") + b.left(100));
        // Caught just below, so it never leaves this method; the text serves the log.
        throw CertificateException(QStringLiteral("Certificate verification failed for ") + where +
                                   QStringLiteral(". The certificate does not match the expected certificate."));
    } catch (const std::exception &e) {
        SdkLogger::e(QStringLiteral("[HttpService] ⛔ 证书验证异常: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace vesk::boardsdk
