/*
 * Encrypts and decrypts whole profile images in memory through OpenSSL's EVP interface. Encryption
 * builds the version-2 layout in one buffer: header, cipher text, then tag. Decryption checks the
 * magic, then the key length, and lets the version byte choose between AES-GCM and AES-CBC. Input
 * that is malformed or fails to decrypt comes back as an empty optional, whereas a key of the
 * wrong length, a failed context allocation or a failed random generator throws.
 */
#include "account/security/profile_crypto.h"

#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace vesk::account {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) {
        throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    }
    return ctx;
}

// The cipher set-up takes only a pointer and reads 16 bytes from it, so a shorter key would be
// read past its end. This check has to come before the key reaches OpenSSL.
void checkKey(const QByteArray &key)
{
    if (key.size() != ProfileCrypto::keyLength) {
        throw std::invalid_argument((QStringLiteral("profile key 必须 ") + QString::number(ProfileCrypto::keyLength) +
                                     QStringLiteral(" 字节，实际 ") + QString::number(key.size()))
                                        .toStdString());
    }
}

const unsigned char *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// Calling data() on a non-const array detaches it from shared copies, so writes through the
// pointer reach this array alone.
unsigned char *bytesOf(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

std::optional<QByteArray> decryptGcm(const QByteArray &bytes, const QByteArray &key)
{
    constexpr int header = 5 + ProfileCrypto::nonceLength;
    // The smallest valid image is 5 + 12 + 16 = 33 bytes and holds an empty plain text. An image
    // of 43 bytes leaves 43 - 17 - 16 = 10 bytes of cipher text.
    if (bytes.size() < header + ProfileCrypto::tagLength) {
        return std::nullopt;
    }
    const QByteArray nonce = bytes.mid(5, ProfileCrypto::nonceLength);
    const qsizetype cipherLength = bytes.size() - header - ProfileCrypto::tagLength;
    QByteArray tag = bytes.right(ProfileCrypto::tagLength);
    CipherContext ctx = newContext();
    QByteArray plain(cipherLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The cipher is selected first without key or nonce, so that the nonce length is in place
    // before the nonce itself is read.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, ProfileCrypto::nonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
        return std::nullopt;
    }
    if (cipherLength > 0 &&
        EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &written, bytesOf(bytes) + header, int(cipherLength)) != 1) {
        return std::nullopt;
    }
    // The tag must be set before the final call, which compares it with the one computed over the
    // cipher text. Until that succeeds the bytes in plain are unauthenticated, so a mismatch drops
    // them.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, ProfileCrypto::tagLength, bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    plain.resize(written + finalWritten);
    return plain;
}

std::optional<QByteArray> decryptCbc(const QByteArray &bytes, const QByteArray &key)
{
    constexpr int header = 5 + ProfileCrypto::ivLength;
    // PKCS#7 padding adds at least one byte, so even an empty plain text fills one 16-byte block
    // and the smallest image is 5 + 16 + 16 = 37 bytes.
    if (bytes.size() < header + 16) {
        return std::nullopt;
    }
    const qsizetype cipherLength = bytes.size() - header;
    if (cipherLength % 16 != 0) {
        return std::nullopt;
    }
    const QByteArray iv = bytes.mid(5, ProfileCrypto::ivLength);
    CipherContext ctx = newContext();
    // One spare block is allocated because the update call may need room for up to a block more
    // than its input.
    QByteArray plain(cipherLength + 16, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &written, bytesOf(bytes) + header, int(cipherLength)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    // The final call has stripped the padding, so the array shrinks to the real length: 20 plain
    // bytes were stored as 32 and come back as 20.
    plain.resize(written + finalWritten);
    return plain;
}

} // namespace

const QByteArray ProfileCrypto::magic = QByteArrayLiteral("VESK");

bool ProfileCrypto::isEncrypted(const QByteArray &bytes)
{
    return bytes.startsWith(magic);
}

QByteArray ProfileCrypto::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytesOf(out), count) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
    return out;
}

QByteArray ProfileCrypto::encrypt(const QByteArray &plain, const QByteArray &key)
{
    checkKey(key);
    const QByteArray nonce = randomBytes(nonceLength);
    CipherContext ctx = newContext();
    QByteArray out = magic + QByteArray(1, char(2)) + nonce;
    const qsizetype header = out.size();
    // GCM cipher text is as long as the plain text, so the final size is known here: 10 plain
    // bytes give 17 + 10 + 16 = 43. Resizing later could move the buffer that OpenSSL writes into.
    out.resize(header + plain.size() + tagLength);
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
        throw std::runtime_error("AES-GCM set-up failed");
    }
    if (!plain.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), bytesOf(out) + header, &written, bytesOf(plain), int(plain.size())) != 1) {
        throw std::runtime_error("AES-GCM encryption failed");
    }
    // The tag exists only after the final call, and it goes directly behind the cipher text, where
    // decryptGcm takes it from the end.
    if (EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + header + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength,
                            bytesOf(out) + header + written + finalWritten) != 1) {
        throw std::runtime_error("AES-GCM tag failed");
    }
    return out;
}

std::optional<QByteArray> ProfileCrypto::tryDecrypt(const QByteArray &bytes, const QByteArray &key)
{
    if (!isEncrypted(bytes)) {
        return std::nullopt;
    }
    // Checked after the magic, so content that is not encrypted yields none whatever the key's
    // length.
    checkKey(key);
    // A file of just the four magic bytes passes isEncrypted() but has no version byte at index 4.
    if (bytes.size() <= 4) {
        return std::nullopt;
    }
    switch (bytes.at(4)) {
    case 1:
        return decryptCbc(bytes, key);
    case 2:
        return decryptGcm(bytes, key);
    default:
        return std::nullopt;
    }
}

} // namespace vesk::account
