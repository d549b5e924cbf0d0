/*
 * Owns one connection to a panel: the token manager, the HTTP service and the factory that makes
 * the API groups. initialize() builds them in that order and raises the initialized flag last;
 * before that, and again after dispose(), the group accessors and token calls throw
 * ConfigException. Groups are made on first use and cached until dispose(). The login calls fetch
 * a token through the auth group and hand it to the token manager, which the HTTP service shares.
 */
#include "boardsdk/board_sdk.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/one_shot_event.h"
#include "boardsdk/core/sdk_logger.h"
#include "runtime/launch.h"

#include <stdexcept>

namespace vesk::boardsdk {

BoardSDK &BoardSDK::instance()
{
    // Never destroyed: clients still holding groups at exit must not outlive it.
    static BoardSDK *sdk = new BoardSDK;
    return *sdk;
}

BoardSDK::BoardSDK(TokenStores stores) : stores(stores) {}

BoardSDK::~BoardSDK()
{
    // Quietly: the logger's hooks may be gone by now.
    if (tokens)
        tokens->dispose();
    // After dispose() both pointers are still set, so these two calls can come a second time and
    // must tolerate it.
    if (http)
        http->dispose();
}

Task<void> BoardSDK::initialize(QString baseUrl, QString apiPrefix, HttpConfig config,
                                HttpService::PathEncoder pathEncoder, HttpService::NextBaseUrl nextBaseUrl,
                                HttpService::OnBaseUrlOk onBaseUrlOk, QString panelTypeText)
{
    // One at a time: two interleaved calls would pair one call's token manager with the other's HTTP service.
    while (initializing) {
        // The local copy keeps the event alive after finish() resets the member. The loop looks
        // again after waking, as another waiter may have begun its own attempt.
        auto running = initializing;
        co_await running->wait(running);
    }
    if (initialized) {
        SdkLogger::w(QStringLiteral("SDK is already initialized. Call dispose() first if you want to re-initialize."));
        co_return;
    }
    if (baseUrl.isEmpty())
        throw ConfigException(QStringLiteral("Base URL cannot be empty"));
    if (panelTypeText.isEmpty())
        throw ConfigException(QStringLiteral("Panel type cannot be empty"));

    auto running = std::make_shared<OneShotEvent>();
    initializing = running;
    // Must run on success and failure alike, or waiting callers would never wake. The member is
    // cleared before the event fires, so that a caller resumed at once doesn't find the old event
    // and wait on it again.
    const auto finish = [this, running] {
        initializing.reset();
        running->fire();
    };
    try {
        type = panelTypeFromString(panelTypeText);
        // Drops one slash only: "host/" becomes "host", but "host//" becomes "host/".
        if (baseUrl.endsWith(QLatin1Char('/')))
            baseUrl.chop(1);

        tokens = std::make_shared<TokenManager>(stores);
        // Not awaited, so initialisation needn't wait for the stored token; the lambda holds its
        // own reference to the manager.
        launch(QStringLiteral("[BoardSDK] token read"),
               [tokens = tokens]() -> Task<void> { co_await tokens->initializeTokenState(); });

        HttpService::Options options;
        options.baseUrl = baseUrl;
        options.apiPrefix = std::move(apiPrefix);
        options.config = std::move(config);
        options.pathEncoder = std::move(pathEncoder);
        options.nextBaseUrl = std::move(nextBaseUrl);
        options.onBaseUrlOk = std::move(onBaseUrlOk);
        options.tokenManager = tokens;
        options.useBearerPrefix = *type == PanelType::vuzuzi;
        std::shared_ptr<HttpService> service;
        try {
            service = co_await createHttpService(std::move(options));
        } catch (const std::invalid_argument &e) {
            // Gives callers the same exception type as the argument checks above; other exceptions
            // pass on unchanged.
            throw ConfigException(QString::fromUtf8(e.what()));
        }
        http = std::move(service);
        factory = std::make_shared<ApiFactory>(*type, http);
        initialBaseUrl = baseUrl;
        // Raised only once all parts exist; after a failure it stays false, so the accessors still
        // refuse and initialize() can be tried again.
        initialized = true;
        SdkLogger::i(QStringLiteral("BoardSDK initialized with panel type: ") + toString(*type));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

Task<std::shared_ptr<HttpService>> BoardSDK::createHttpService(HttpService::Options options)
{
    co_return co_await HttpService::create(std::move(options));
}

void BoardSDK::dispose()
{
    if (!initialized)
        return;
    if (tokens)
        tokens->dispose();
    if (http)
        http->dispose();
    // The cached groups were made for the disposed service and would otherwise be returned after
    // the next initialize().
    dropGroups();
    initialized = false;
    SdkLogger::i(QStringLiteral("BoardSDK disposed"));
}

void BoardSDK::dropGroups()
{
    userGroup.reset();
    planGroup.reset();
    orderGroup.reset();
    subscriptionGroup.reset();
    inviteGroup.reset();
    noticeGroup.reset();
    ticketGroup.reset();
    configGroup.reset();
    paymentGroup.reset();
    authGroup.reset();
}

void BoardSDK::requireInitialized() const
{
    if (!initialized)
        throw ConfigException(QStringLiteral("BoardSDK is not initialized. Call initialize() first."));
}

template <typename Api>
std::shared_ptr<Api> BoardSDK::group(std::shared_ptr<Api> &cache, std::shared_ptr<Api> (ApiFactory::*create)() const)
{
    // Also guarantees a factory, which initialize() creates before it raises the flag.
    requireInitialized();
    if (!cache)
        cache = ((*factory).*create)();
    return cache;
}

std::shared_ptr<AuthApi> BoardSDK::auth()
{
    return group(authGroup, &ApiFactory::createAuthApi);
}

std::shared_ptr<UserApi> BoardSDK::user()
{
    return group(userGroup, &ApiFactory::createUserApi);
}

std::shared_ptr<PlanApi> BoardSDK::plan()
{
    return group(planGroup, &ApiFactory::createPlanApi);
}

std::shared_ptr<OrderApi> BoardSDK::order()
{
    return group(orderGroup, &ApiFactory::createOrderApi);
}

std::shared_ptr<SubscriptionApi> BoardSDK::subscription()
{
    return group(subscriptionGroup, &ApiFactory::createSubscriptionApi);
}

std::shared_ptr<InviteApi> BoardSDK::invite()
{
    return group(inviteGroup, &ApiFactory::createInviteApi);
}

std::shared_ptr<NoticeApi> BoardSDK::notice()
{
    return group(noticeGroup, &ApiFactory::createNoticeApi);
}

std::shared_ptr<TicketApi> BoardSDK::ticket()
{
    return group(ticketGroup, &ApiFactory::createTicketApi);
}

std::shared_ptr<ConfigApi> BoardSDK::config()
{
    return group(configGroup, &ApiFactory::createConfigApi);
}

std::shared_ptr<PaymentApi> BoardSDK::payment()
{
    return group(paymentGroup, &ApiFactory::createPaymentApi);
}

std::shared_ptr<HttpService> BoardSDK::httpService()
{
    requireInitialized();
    return http;
}

std::optional<QString> BoardSDK::baseUrl() const
{
    // The URL given to initialize(), less one trailing slash; a later switch through nextBaseUrl
    // isn't reflected.
    return initialized ? initialBaseUrl : std::nullopt;
}

std::optional<PanelType> BoardSDK::panelType() const
{
    return initialized ? type : std::nullopt;
}

Task<bool> BoardSDK::loginWithCredentials(QString email, QString password)
{
    const auto token = co_await auth()->login(std::move(email), std::move(password));
    // An empty token would sign every later request out; the login counts as failed.
    if (!token || token->isEmpty())
        co_return false;
    // Checks initialisation again, since dispose() may have run while the login was awaited; it
    // then throws and nothing is saved.
    co_await saveToken(*token);
    co_return true;
}

Task<bool> BoardSDK::loginWithMailVerify(QString verifyToken)
{
    const auto token = co_await auth()->loginWithMailVerify(std::move(verifyToken));
    if (!token || token->isEmpty())
        co_return false;
    co_await saveToken(*token);
    co_return true;
}

Task<MailLinkSendResult> BoardSDK::sendLoginMailLink(QString email)
{
    co_return co_await auth()->sendLoginMailLink(std::move(email));
}

Task<void> BoardSDK::saveToken(QString token)
{
    requireInitialized();
    co_await tokens->saveToken(std::move(token));
}

Task<bool> BoardSDK::clearToken()
{
    requireInitialized();
    co_return co_await tokens->clearToken();
}

Task<bool> BoardSDK::logout()
{
    // Comes first so that the panel is called before the token is cleared. If it throws,
    // clearToken() isn't reached and the token stays.
    co_await auth()->logout();
    co_return co_await clearToken();
}

} // namespace vesk::boardsdk
