#pragma once

#include "boardsdk/core/http_service.h"
#include "runtime/task.h"

#include <QStringList>

#include <memory>

namespace vesk::boardsdk {

class TokenManager;

// Puts the token into the Authorization header of every request but the public ones, and forgets it
// when the panel rejects it (401, or 403 with a JSON body).
class AuthInterceptor {
public:
    AuthInterceptor(std::shared_ptr<TokenManager> tokenManager, bool useBearerPrefix);

    // The passport and guest paths that never carry the token.
    static const QStringList &publicPaths();
    static bool isPublicPath(const PanelRequest &request);
    // The token goes only over https, or to this machine: on a plain connection every hop on the way could read it
    // and sign in as the user.
    static bool mayCarryToken(const QString &baseUrl);
    static bool isJsonResponse(const PanelReply &reply);

    Task<void> onRequest(PanelRequest &request);
    // Never fails; the failure goes on unchanged whatever happens here.
    Task<void> onError(const TransportFailure &failure);

private:
    std::shared_ptr<TokenManager> tokenManager;
    bool useBearerPrefix;
};

} // namespace vesk::boardsdk
