#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vesk::account {

// Outcome of decrypting an encrypted subscription payload. Its text form never shows the content or
// the key in clear.
struct DecryptResult {
    bool success = false;
    QString content;
    std::optional<QString> keyUsed;
    QString message;

    bool operator==(const DecryptResult &) const = default;
    QString toString() const;
};

// Reverses the panel's subscription encryption: base64(XOR(base64(profile), key)).
class BoardDecryptHelper {
public:
    // Decrypts with the active key (the build's default key unless the alternate mode set another).
    static DecryptResult smartDecryptWithXorKey(const QString &payload);
    static DecryptResult smartDecrypt(const QString &payload, const QString &key);
    // The decrypted text, or "解密失败: " + the reason.
    static QString decryptVUzuzi(const QString &payload, const QString &key);
    static QByteArray xorDecrypt(const QByteArray &bytes, const QString &key);
    // Whether a text plausibly is a core configuration.
    static bool isValidClashConfig(const QString &text);

    static QString activeKey();
    static void setActiveKey(const QString &key);
    // The build's default subscription key and the alternate source's key.
    static QString defaultKey();
    static QString alternateKey();

    static const QString successMessage;
    static const QString mismatchMessage;
};

// The subscription-userinfo header of a download, or a prefixed variant of it ("x-subscription-userinfo").
// headers: the raw header pairs in the order of the response.
std::optional<QString> readSubscriptionUserinfoIo(const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace vesk::account
