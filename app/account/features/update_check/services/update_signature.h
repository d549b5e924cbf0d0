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

// Ed25519 check of a downloaded installer's SHA-256 digest against the update-signing public key. The key is a
// build setting (base64 of the 32-byte key); an empty key switches the check off.
class UpdateSignature {
public:
    // The build's key.
    UpdateSignature();
    explicit UpdateSignature(QString publicKeyBase64) : key(std::move(publicKeyBase64)) {}

    bool enabled() const { return !key.trimmed().isEmpty(); }
    // `message` is the raw 32-byte digest, not the file and not its hexadecimal text.
    Task<SignatureCheck> verify(QByteArray message, std::optional<QString> signatureBase64) const;
    // The same, at once.
    SignatureCheck check(const QByteArray &message, const std::optional<QString> &signatureBase64) const;

    static QString buildPublicKey();

private:
    QString key;
};

} // namespace vesk::account
