/*
 * Checks an Ed25519 signature with OpenSSL, starting from a base64 key and a base64 signature.
 * `check` goes through its conditions in order and returns at the first one that settles the
 * result, with a reason text that tells the outcomes apart. `verify` runs the same check inside a
 * coroutine and never suspends on its own account.
 */
#include "account/features/update_check/services/update_signature.h"

#include "account/account_build_settings.h"

#include <openssl/evp.h>

#include <memory>

namespace vesk::account {

namespace {

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Without the abort option Qt skips characters outside the alphabet and would decode a damaged
    // text to other bytes. Trimming comes first because a trailing line break would otherwise
    // count as such an error.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

} // namespace

UpdateSignature::UpdateSignature() : key(buildPublicKey()) {}

QString UpdateSignature::buildPublicKey()
{
    return QString::fromUtf8(reinterpret_cast<const char *>(build::updatePublicKey));
}

QByteArray UpdateSignature::signedMessage(const QByteArray &digest, const QString &version)
{
    // The digest has a fixed length, so the two parts cannot be shifted against each other.
    return digest + version.toUtf8();
}

Task<SignatureCheck> UpdateSignature::verify(QByteArray message, std::optional<QString> signatureBase64) const
{
    co_return check(message, signatureBase64);
}

SignatureCheck UpdateSignature::check(const QByteArray &message, const std::optional<QString> &signatureBase64) const
{
    if (!enabled()) {
        return {true, QStringLiteral("disabled")};
    }
    if (!signatureBase64 || signatureBase64->trimmed().isEmpty()) {
        return {true, QStringLiteral("no signature (transition)")};
    }
    const std::optional<QByteArray> publicKey = decodeBase64(key);
    if (!publicKey) {
        return {false, QStringLiteral("verify error: invalid base64 in the public key")};
    }
    // The length 32 is passed to OpenSSL as a constant below, so a shorter buffer would be read
    // past its end.
    if (publicKey->size() != 32) {
        return {false, QStringLiteral("bad public key length")};
    }
    const std::optional<QByteArray> signature = decodeBase64(*signatureBase64);
    if (!signature) {
        return {false, QStringLiteral("verify error: invalid base64 in the signature")};
    }
    if (signature->size() != 64) {
        return {false, QStringLiteral("bad signature length")};
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey->constData()), 32),
        EVP_PKEY_free);
    if (!pkey) {
        return {false, QStringLiteral("verify error: the public key is not an Ed25519 key")};
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest type must stay null.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return {false, QStringLiteral("verify error: cannot set up the verification")};
    }
    const int verdict = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char *>(signature->constData()), size_t(signature->size()),
        reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
    // OpenSSL returns 1 for a match; 0 and negative error codes both end up as a mismatch.
    return verdict == 1 ? SignatureCheck{true, QStringLiteral("verified")}
                        : SignatureCheck{false, QStringLiteral("signature mismatch")};
}

} // namespace vesk::account
