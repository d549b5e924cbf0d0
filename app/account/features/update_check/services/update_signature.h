#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::account {

struct SignatureCheck {
    bool ok = false;
    QString reason;
    bool operator==(const SignatureCheck &) const = default;
};

// Ed25519 check of a downloaded installer against the update-signing public key. The key is a build setting (base64
// of the 32-byte key); an empty key switches the check off. What is signed is `signedMessage`: the file's digest
// together with the version it is offered as, so that an older signed package cannot be passed off as a newer one.
class UpdateSignature {
public:
    // The build's key.
    UpdateSignature();
    explicit UpdateSignature(QString publicKeyBase64) : key(std::move(publicKeyBase64)) {}

    bool enabled() const { return !key.trimmed().isEmpty(); }
    // The signed bytes: the raw 32-byte SHA-256 digest of the file (not its hexadecimal text), followed by the
    // offered version's text in UTF-8, exactly as the update entry writes it.
    static QByteArray signedMessage(const QByteArray &digest, const QString &version);
    // `message` is what was signed (see signedMessage).
    Task<SignatureCheck> verify(QByteArray message, std::optional<QString> signatureBase64) const;
    // The same, at once.
    SignatureCheck check(const QByteArray &message, const std::optional<QString> &signatureBase64) const;

    static QString buildPublicKey();

private:
    QString key;
};

} // namespace vesk::account
