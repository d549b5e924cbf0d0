#pragma once

#include <QByteArray>

#include <optional>

namespace vesk::account {

// The encrypted profile file format: "VESK", a version byte, then for version 2 (the only one written) a 12-byte
// nonce, the AES-128-GCM cipher text and its 16-byte tag; version 1 (read only) a 16-byte IV and AES-128-CBC with
// PKCS#7 padding. A file without the magic is plain content.
class ProfileCrypto {
public:
    static constexpr int keyLength = 16;
    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int ivLength = 16;
    static const QByteArray magic;

    static bool isEncrypted(const QByteArray &bytes);
    // A version-2 file image with a fresh nonce. A key of another length throws std::invalid_argument.
    static QByteArray encrypt(const QByteArray &plain, const QByteArray &key);
    // The plain bytes, or none when the bytes are not in the format or cannot be decrypted (tampered, truncated,
    // unknown version, another key). Only a key of another length throws (std::invalid_argument).
    static std::optional<QByteArray> tryDecrypt(const QByteArray &bytes, const QByteArray &key);

    // Cryptographically secure random bytes; throws std::runtime_error when the generator fails.
    static QByteArray randomBytes(int count);
};

} // namespace vesk::account
