// What a subscription server sends back: the answer's body (plain, base64 or this product's encrypted form), the
// encrypted profile file it is stored as, and the usage and file-name headers. One input feeds every reader: the
// body as it is, its lines as header fields.

#include "account/common/board_decrypt_helper.h"
#include "account/features/subscription/models/traffic_usage.h"
#include "account/features/subscription/services/encrypted_subscription_service.h"
#include "account/features/subscription/services/subscribe_url_pool.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/security/profile_crypto.h"
#include "models/profile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

using namespace vesk::account;

// "name: value" lines, as the network layer hands the raw header pairs over.
QList<QPair<QByteArray, QByteArray>> headerFields(const QByteArray &bytes)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString body = QString::fromUtf8(bytes);

    const auto headers = headerFields(bytes);
    std::optional<vesk::models::SubscriptionInfo> usage;
    if (const auto userinfo = readSubscriptionUserinfoIo(headers))
        usage = vesk::models::SubscriptionInfo::formHString(*userinfo);
    (void)vesk::models::SubscriptionInfo::formHString(body);
    if (usage) {
        const TrafficUsage used = TrafficUsage::resolve(std::nullopt, usage);
        (void)used.remaining();
        (void)used.progress();
    }
    for (const auto &[name, value] : headers) {
        (void)SubscriptionDownloader::fileNameFrom(value);
        (void)SubscribeUrlPool::filenameFromDisposition(QString::fromUtf8(value));
    }
    (void)SubscriptionDownloader::fileNameFrom(bytes);

    constexpr qint64 now = 1'700'000'000;
    (void)classifySubscriptionResponse(body, 200, std::nullopt, usage, now);
    (void)classifySubscriptionResponse(body, 200, now + 86'400, usage, now);
    (void)SubscriptionUrlHelper::looksLikeShareLinkList(body);
    (void)SubscriptionUrlHelper::isBase64Text(body);
    (void)SubscriptionUrlHelper::tryDecryptIfVesk(body);
    // The URL pool's checks of a downloaded body, and the encrypted service's JSON wrapper.
    (void)SubscribeUrlPool::isValidYaml(body);
    (void)SubscribeUrlPool::diagnoseInvalidContent(body, QStringLiteral("vesk"));
    (void)EncryptedSubscriptionService::payloadOf(body);
    // The body read as a subscribe URL, as the panel hands one out.
    (void)SubscriptionUrlHelper::extractTokenFromUrl(body);
    (void)EncryptedSubscriptionService::extractTokenFromSubscriptionUrl(body);
    (void)SubscriptionUrlHelper::mirrorOnOrigins(body, {QStringLiteral("https://m.example:8443"), body});
    const QString key = QStringLiteral("fuzz-subscription-key");
    (void)BoardDecryptHelper::smartDecrypt(body.trimmed(), key);
    (void)BoardDecryptHelper::decryptVUzuzi(body, key);

    static const QByteArray profileKey(ProfileCrypto::keyLength, '\x5a');
    (void)ProfileCrypto::isEncrypted(bytes);
    (void)ProfileCrypto::tryDecrypt(bytes, profileKey);
    return 0;
}
