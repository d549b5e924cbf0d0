#pragma once

#include "boardsdk/core/api_factory.h"
#include "boardsdk/core/http_config.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/panel_type.h"
#include "boardsdk/core/token_manager.h"
#include "runtime/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

class OneShotEvent;

// The one entry object of the panel SDK. The account platform initialises it with the panel it has chosen; the
// account features reach the panel through its API groups, which hide the panel kind. Each initialisation gets a
// new token manager, HTTP service and factory; groups are built on first use and kept until `dispose`.
class BoardSDK {
public:
    // The process-wide SDK, created uninitialised on first use.
    static BoardSDK &instance();
    // A separate SDK (tests); `stores` keeps its token.
    explicit BoardSDK(TokenStores stores = {});
    virtual ~BoardSDK();
    BoardSDK(const BoardSDK &) = delete;
    BoardSDK &operator=(const BoardSDK &) = delete;

    // Logs a warning and changes nothing when already initialised. ConfigException for an empty base URL or panel
    // type, or a base URL without a host. A call made while another runs waits for it, so the token manager and
    // the HTTP service always come from the same call.
    Task<void> initialize(QString baseUrl, QString apiPrefix, HttpConfig config, HttpService::PathEncoder pathEncoder,
                          HttpService::NextBaseUrl nextBaseUrl, HttpService::OnBaseUrlOk onBaseUrlOk,
                          QString panelType);
    bool isInitialized() const { return initialized; }
    // Closes the token state stream and both HTTP clients and drops the groups; the stored token stays.
    void dispose();

    // Each fails with ConfigException before initialisation and after dispose.
    std::shared_ptr<AuthApi> auth();
    std::shared_ptr<UserApi> user();
    std::shared_ptr<PlanApi> plan();
    std::shared_ptr<OrderApi> order();
    std::shared_ptr<SubscriptionApi> subscription();
    std::shared_ptr<InviteApi> invite();
    std::shared_ptr<NoticeApi> notice();
    std::shared_ptr<TicketApi> ticket();
    std::shared_ptr<ConfigApi> config();
    std::shared_ptr<PaymentApi> payment();
    std::shared_ptr<HttpService> httpService();

    // The base URL given to initialize, without one trailing "/"; none while not initialised. The URL in use
    // follows failover: httpService()->currentBaseUrl().
    std::optional<QString> baseUrl() const;
    std::optional<PanelType> panelType() const;
    // The token store of the current initialisation; none before the first.
    std::shared_ptr<TokenManager> tokenManager() const { return tokens; }

    // Signs in and keeps the token; false, with nothing stored, when the panel gave no token or an empty one.
    Task<bool> loginWithCredentials(QString email, QString password);
    // The same with the code of a login mail link.
    Task<bool> loginWithMailVerify(QString verifyToken);
    Task<MailLinkSendResult> sendLoginMailLink(QString email);
    Task<void> saveToken(QString token);
    // False when the secure store kept its copy (logged; that copy is never read back).
    Task<bool> clearToken();
    // Only forgets the token locally: the panel is not told. Same result as clearToken.
    Task<bool> logout();

protected:
    // Builds the HTTP service of an initialisation (tests put a recording one in its place).
    virtual Task<std::shared_ptr<HttpService>> createHttpService(HttpService::Options options);

private:
    void requireInitialized() const;
    template <typename Api>
    std::shared_ptr<Api> group(std::shared_ptr<Api> &cache, std::shared_ptr<Api> (ApiFactory::*create)() const);
    void dropGroups();

    TokenStores stores;
    std::shared_ptr<HttpService> http;
    std::shared_ptr<TokenManager> tokens;
    std::shared_ptr<ApiFactory> factory;
    std::optional<PanelType> type;
    std::optional<QString> initialBaseUrl;
    std::shared_ptr<UserApi> userGroup;
    std::shared_ptr<PlanApi> planGroup;
    std::shared_ptr<OrderApi> orderGroup;
    std::shared_ptr<SubscriptionApi> subscriptionGroup;
    std::shared_ptr<InviteApi> inviteGroup;
    std::shared_ptr<NoticeApi> noticeGroup;
    std::shared_ptr<TicketApi> ticketGroup;
    std::shared_ptr<ConfigApi> configGroup;
    std::shared_ptr<PaymentApi> paymentGroup;
    std::shared_ptr<AuthApi> authGroup;
    bool initialized = false;
    // Set while an initialize runs; later calls wait for it.
    std::shared_ptr<OneShotEvent> initializing;
};

} // namespace vesk::boardsdk
