/*
 * Turns an SDK failure into text for callers and for std::exception handlers.
 */
#include "boardsdk/core/board_exception.h"

#include <utility>

namespace vesk::boardsdk {

BoardException::BoardException(QString message, std::optional<int> code)
    : messageText(std::move(message)), statusCode(code)
{
}

QString BoardException::toString() const
{
    if (!statusCode) {
        return messageText;
    }
    return messageText + QStringLiteral("（错误码: ") + QString::number(*statusCode) + QStringLiteral("）");
}

const char *BoardException::what() const noexcept
{
    // The returned pointer must outlive this call, so the UTF-8 text is kept in the exception and
    // built on first use.
    if (whatText.empty()) {
        whatText = toString().toStdString();
    }
    return whatText.c_str();
}

} // namespace vesk::boardsdk
