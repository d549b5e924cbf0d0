#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vesk::account {

// The text form of a sign-in failure for messages and log lines: a panel failure's own text form (its status and the
// panel's message), else the exception's text.
QString boardErrorText(std::exception_ptr error);

// boardErrorText for an error view or a notice: the panel's message and code reach the user as they are, but any
// e-mail address, URL or IP address in the text is masked first, since a notice may be shared in a screenshot.
QString boardErrorTextForUser(std::exception_ptr error);

// The panel's own message for a panel failure; none for any other failure.
std::optional<QString> boardPanelMessage(std::exception_ptr error);

} // namespace vesk::account
