/*
 * Turns a captured exception into text by rethrowing it and matching its type, with a scrubbed
 * variant for users and a message-only one for board exceptions.
 */
#include "account/features/auth/utils/board_error_text.h"

#include "account/common/board_exception.h"
#include "boardsdk/core/board_exception.h"
#include "log/log_sanitizer.h"

namespace vesk::account {

QString boardErrorText(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered first.
    if (!error) {
        return QStringLiteral("(null)");
    }
    // The specific types precede std::exception because the first matching handler wins.
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::BoardException &e) {
        return e.toString();
    } catch (const BoardException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString boardErrorTextForUser(std::exception_ptr error)
{
    return scrubForUser(boardErrorText(error));
}

std::optional<QString> boardPanelMessage(std::exception_ptr error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::BoardException &e) {
        return e.message();
    } catch (const BoardException &e) {
        return e.message();
    } catch (...) {
        // A std::runtime_error, for example, gives nullopt here but its what() text in
        // boardErrorText.
        return std::nullopt;
    }
}

} // namespace vesk::account
