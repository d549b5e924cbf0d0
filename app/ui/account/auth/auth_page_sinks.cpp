/*
 * Fills in missing notice callbacks for the sign-in pages and checks the form of an e-mail
 * address.
 */
#include "ui/account/auth/auth_page_sinks.h"

#include "account/common/board_notification.h"

#include <QRegularExpression>

namespace vesk::account {

AuthPageSinks AuthPageSinks::filled() const
{
    // Works on a copy, so the caller's own sinks stay unfilled.
    AuthPageSinks out = *this;
    if (!out.showSuccess) {
        out.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!out.showError) {
        out.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    return out;
}

bool isPlausibleEmail(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.+\\-]+@([A-Za-z0-9_\\-]+\\.)+[A-Za-z]{2,}")));
    return pattern.match(text).hasMatch();
}

} // namespace vesk::account
