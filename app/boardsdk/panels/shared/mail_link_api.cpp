/*
 * Requests a login mail and later trades the code from its link for the auth data. Sending turns
 * the refusals a user can meet in normal use into outcome values, and lets other failures leave as
 * exceptions. The second step has no such outcomes: it gives a non-empty text or throws.
 */
#include "boardsdk/panels/shared/mail_link_api.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "runtime/record_readers.h"

namespace vesk::boardsdk {

QString toString(MailLinkSendOutcome outcome)
{
    switch (outcome) {
    case MailLinkSendOutcome::sent:
        return QStringLiteral("MailLinkSendOutcome.sent");
    case MailLinkSendOutcome::unavailable:
        return QStringLiteral("MailLinkSendOutcome.unavailable");
    case MailLinkSendOutcome::tooFrequent:
        return QStringLiteral("MailLinkSendOutcome.tooFrequent");
    }
    return {};
}

Task<MailLinkSendResult> MailLinkApi::sendLoginMailLink(QString email)
{
    // Set by both branches of the first handler that do not throw. The other paths return or throw
    // before the end, so the final dereference has a value.
    std::optional<MailLinkSendResult> refused;
    try {
        const Json body = {{"email", email}};
        co_await http->postRequest(QStringLiteral("/passport/auth/loginWithMailLink"), body);
        co_return MailLinkSendResult{};
    } catch (const BoardException &e) {
        // The code is tested before the text, so a 404 that mentions "frequent" still counts as
        // unavailable. A 400 with "Too Frequent" becomes tooFrequent and keeps the panel's message
        // for display.
        if (e.code() == 404)
            refused = MailLinkSendResult{MailLinkSendOutcome::unavailable, std::nullopt};
        else if (e.code() == 429 || e.message().contains(QLatin1String("frequent"), Qt::CaseInsensitive))
            refused = MailLinkSendResult{MailLinkSendOutcome::tooFrequent, e.message()};
        else
            throw;
    } catch (...) {
        rethrowWrapped(QStringLiteral("发送登录邮件失败: "));
    }
    co_return *refused;
}

Task<QString> MailLinkApi::loginWithMailVerify(QString verifyToken)
{
    const QString code = verifyToken.trimmed();
    // Checked outside the try, so this exception leaves without the mail login prefix and no
    // request is sent.
    if (code.isEmpty())
        throw ParameterException(QStringLiteral("登录令牌为空"));
    try {
        const Json reply =
            co_await http->getRequest(QStringLiteral("/passport/auth/token2Login?verify=") + queryComponent(code));
        const Json &data = envelopeData(reply);
        if (data.is_object()) {
            // The order is the preference: a null or empty auth_data falls back to token, and
            // {"auth_data": "", "token": "abc"} gives "abc".
            for (const char *key : {"auth_data", "token"}) {
                const auto it = data.find(key);
                if (it != data.end() && !it->is_null()) {
                    const QString value = record::textForm(*it);
                    if (!value.isEmpty())
                        co_return value;
                }
            }
        }
        throw ApiException(QStringLiteral("登录令牌无效或已过期"));
    } catch (...) {
        rethrowWrapped(QStringLiteral("邮件登录失败: "));
    }
}

} // namespace vesk::boardsdk
