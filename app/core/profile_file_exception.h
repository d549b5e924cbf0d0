#pragma once

#include "runtime/exceptions.h"

#include <QString>

#include <optional>

namespace vesk {

// A profile file that could not be read; carries the operating system's error code when there is one. The
// pipeline reads such a file once more before it gives up.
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

} // namespace vesk
