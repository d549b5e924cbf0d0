#pragma once

#include "boardsdk/api/interfaces/auth_api.h"
#include "runtime/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

class HttpService;

// The login mail link; both panel kinds answer it alike.
class MailLinkApi {
public:
    explicit MailLinkApi(std::shared_ptr<HttpService> http) : http(std::move(http)) {}

    // A panel without the route gives `unavailable`, a throttled send `tooFrequent`.
    Task<MailLinkSendResult> sendLoginMailLink(QString email);
    // The auth data (else the token) of the link's login; ParameterException for an empty code.
    Task<QString> loginWithMailVerify(QString verifyToken);

private:
    std::shared_ptr<HttpService> http;
};

} // namespace vesk::boardsdk
