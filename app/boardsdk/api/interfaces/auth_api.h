#pragma once

#include "runtime/json.h"
#include "runtime/task.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

enum class MailLinkSendOutcome { sent, unavailable, tooFrequent };
// "MailLinkSendOutcome." and the name.
QString toString(MailLinkSendOutcome outcome);

// What became of a login mail link; only `tooFrequent` carries the panel's message.
struct MailLinkSendResult {
    MailLinkSendOutcome outcome = MailLinkSendOutcome::sent;
    std::optional<QString> message;

    bool operator==(const MailLinkSendResult &) const = default;
};

// Signing in and out, registration, e-mail codes and mail links, whichever panel kind answers.
class AuthApi {
public:
    virtual ~AuthApi() = default;
    // The value to keep as the panel token (the auth data, else the subscribe token), or none.
    virtual Task<std::optional<QString>> login(QString email, QString password) = 0;
    // `extraFields` (captcha answers) go last and replace fields of the same name. True when the panel answered
    // with a token; registering does not sign in.
    virtual Task<bool> registerUser(QString email, QString password, Json extraFields, QString emailCode,
                                    std::optional<QString> inviteCode) = 0;
    virtual Task<bool> sendEmailVerifyCode(QString email, Json extraFields = Json::object()) = 0;
    virtual Task<bool> forgotPassword(QString email, QString emailCode, QString newPassword) = 0;
    // Sends nothing: signing out only forgets the token locally.
    virtual Task<bool> logout() = 0;
    virtual Task<MailLinkSendResult> sendLoginMailLink(QString email) = 0;
    // The value to keep as the panel token.
    virtual Task<std::optional<QString>> loginWithMailVerify(QString verifyToken) = 0;
};

} // namespace vesk::boardsdk
