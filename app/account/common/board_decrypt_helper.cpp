#include "account/common/board_decrypt_helper.h"

#include "account/config/remote_config_manager.h"
#include "common/constant.h"
#include "log/file_logger.h"
#include "runtime/exceptions.h"

#include <QStringDecoder>

#include <optional>

namespace vesk::account {
namespace {

const QString failurePrefix = QStringLiteral("解密失败");

QString &activeKeySlot()
{
    static QString key = BoardDecryptHelper::defaultKey();
    return key;
}

// The key is a build setting shared with the panels and is never logged, not even in part, so the text
// form hides it whole.
QString maskKey(const std::optional<QString> &key)
{
    return key ? QStringLiteral("****") : QStringLiteral("null");
}

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString decodeLayers(const QString &payload, const QString &key)
{
    const auto outer = strictBase64(payload.trimmed().toLatin1());
    if (!outer) {
        throw FormatException(QStringLiteral("Invalid base64 payload"));
    }
    const auto middle = strictUtf8(BoardDecryptHelper::xorDecrypt(*outer, key));
    if (!middle) {
        throw FormatException(QStringLiteral("Invalid UTF-8 after XOR"));
    }
    const auto innerBytes = strictBase64(middle->toLatin1());
    if (!innerBytes || middle->toLatin1() != middle->toUtf8()) {
        throw FormatException(QStringLiteral("Invalid base64 after XOR"));
    }
    const auto candidate = strictUtf8(*innerBytes);
    if (!candidate) {
        throw FormatException(QStringLiteral("Invalid UTF-8 in profile"));
    }
    return *candidate;
}

} // namespace

const QString BoardDecryptHelper::successMessage = QStringLiteral("解密成功");
const QString BoardDecryptHelper::mismatchMessage =
    QStringLiteral("密钥不匹配或密文损坏（请核对客户端 XOR_KEY 与 Vesk.php $encryptKey 是否一致）");

QString DecryptResult::toString() const
{
    return QStringLiteral("DecryptResult(success: ") + (success ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", keyUsed: ") + maskKey(keyUsed) + QStringLiteral(", message: ") + message + u')';
}

QString BoardDecryptHelper::defaultKey()
{
    // The same key as the remote configuration's: a build without XOR_KEY decrypts subscriptions with the
    // placeholder the panel's script is then given, not with an empty key that nothing matches.
    return defaultXorKey();
}

QString BoardDecryptHelper::alternateKey()
{
    return QString::fromUtf8(builtinAltXorKey());
}

QString BoardDecryptHelper::activeKey()
{
    return activeKeySlot();
}

void BoardDecryptHelper::setActiveKey(const QString &key)
{
    activeKeySlot() = key;
}

QByteArray BoardDecryptHelper::xorDecrypt(const QByteArray &bytes, const QString &key)
{
    const QByteArray k = key.toUtf8();
    if (k.isEmpty()) {
        throw FormatException(QStringLiteral("empty key"));
    }
    QByteArray out(bytes);
    for (qsizetype i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(out[i] ^ k[i % k.size()]);
    }
    return out;
}

QString BoardDecryptHelper::decryptVUzuzi(const QString &payload, const QString &key)
{
    QString candidate;
    try {
        candidate = decodeLayers(payload, key);
    } catch (const std::exception &e) {
        return failurePrefix + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    // The panel may have base64-encoded the profile once more.
    if (const auto inner = strictBase64(candidate.toLatin1()); inner && candidate.toLatin1() == candidate.toUtf8()) {
        if (const auto text = strictUtf8(*inner)) {
            return *text;
        }
    }
    return candidate;
}

bool BoardDecryptHelper::isValidClashConfig(const QString &text)
{
    bool proxies = false;
    bool rules = false;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("proxies:")) || line.startsWith(QLatin1String("- name:"))) {
            proxies = true;
        }
        if (line.startsWith(QLatin1String("rules:")) || line.startsWith(QLatin1String("- DOMAIN"))) {
            rules = true;
        }
    }
    return proxies || rules || text.contains(QLatin1String("port:"));
}

DecryptResult BoardDecryptHelper::smartDecrypt(const QString &payload, const QString &key)
{
    if (key.isEmpty()) {
        return {false, QString(), std::nullopt, QStringLiteral("解密密钥为空")};
    }
    try {
        const QString result = decryptVUzuzi(payload, key);
        if (!result.startsWith(failurePrefix) && isValidClashConfig(result)) {
            return {true, result, key, successMessage};
        }
    } catch (const std::exception &e) {
        FileLogger(QStringLiteral("vuzuzi_decrypt_helper"))
            .debug(QStringLiteral("XOR decrypt threw: ") + QString::fromUtf8(e.what()));
    }
    return {false, QString(), std::nullopt, mismatchMessage};
}

DecryptResult BoardDecryptHelper::smartDecryptWithXorKey(const QString &payload)
{
    return smartDecrypt(payload, activeKey());
}

std::optional<QString> readSubscriptionUserinfoIo(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    const QByteArray exact("subscription-userinfo");
    for (const auto &[name, value] : headers) {
        if (name.compare(exact, Qt::CaseInsensitive) == 0) {
            // A header sent several times counts by its first value.
            const QString text = QString::fromUtf8(value);
            if (!text.trimmed().isEmpty()) {
                return text;
            }
            break;
        }
    }
    QList<QByteArray> seen;
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        if (seen.contains(lower)) {
            continue;
        }
        seen.append(lower);
        if (lower.endsWith(exact)) {
            const QString text = QString::fromUtf8(value);
            if (!text.trimmed().isEmpty()) {
                return text;
            }
        }
    }
    return std::nullopt;
}

} // namespace vesk::account
