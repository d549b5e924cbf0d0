#pragma once

#include "core/profile_file_exception.h"
#include "runtime/task.h"

#include <QString>

#include <optional>

namespace vesk::account {

// Thrown by a profile reader for a file that cannot be read.
using ProfileFileException = vesk::ProfileFileException;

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
