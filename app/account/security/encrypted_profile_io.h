#pragma once

#include "common/exceptions.h"
#include "runtime/task.h"

#include <QString>

#include <optional>

namespace vesk::account {

// A profile file that could not be read; carries the operating system's error code when there is one.
class ProfileFileException : public NamedException {
public:
    static constexpr const char *typeName = "FileSystemException";
    explicit ProfileFileException(const QString &message, std::optional<int> osErrorCode = std::nullopt)
        : NamedException(typeName, message), code(osErrorCode)
    {
    }
    std::optional<int> osErrorCode() const { return code; }

private:
    std::optional<int> code;
};

// Reads profile files, which the account platform stores encrypted.
class EncryptedProfileIo {
public:
    // The message of the FormatException raised when a profile cannot be decrypted.
    static QString decryptFailedMessage() { return QStringLiteral("订阅文件解密失败：客户端将自动重新拉取订阅。"); }

    virtual ~EncryptedProfileIo() = default;
    // The file's text: decrypted when it carries the encrypted-profile header, decoded as UTF-8. A file-system
    // failure raises ProfileFileException; a failed decryption raises FormatException(decryptFailedMessage()).
    virtual Task<QString> readAsString(const QString &path) = 0;
};

} // namespace vesk::account
