/*
 * Connects the user centre to the rest of the client through a set of replaceable functions, and
 * reads the remote configuration into a plain snapshot of switches. MineServices::standard builds
 * the functions over a state container, and installedMineServices hands out either the set stored
 * at start-up or a standard one over the root container. The helpers at the end fetch the SDK's
 * HTTP service and turn failures into text for the user, passing it through a common scrubbing
 * step.
 */
#include "ui/account/mine/mine_services.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "account/services/device_label.h"
#include "account/services/sdk_provider.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "common/error_humanizer.h"
#include "common/utils.h"
#include "log/log_sanitizer.h"
#include "ui/account/account_navigation.h"
#include "ui/account/subscription/subscription_page_model.h"

namespace vesk::account {

namespace {

// A configuration that cannot be read answers like one that says nothing.
template <typename T> T mineConfigOr(T fallback, T (*read)())
{
    // T is deduced from both arguments, so the fallback must have exactly the type the reader
    // returns.
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

} // namespace

// Compares with lower-case names and therefore relies on fromBoardConfig having lower-cased the
// panel type.
bool MineFeatures::isV2boardFamily() const
{
    return panelType == u"v2board" || panelType == u"xv2b";
}

bool MineFeatures::supportsAccountSecurity() const
{
    return configInitialised && (panelType == u"vuzuzi" || isV2boardFamily());
}

bool MineFeatures::supportsEmailReminder() const
{
    // Needs no check of configInitialised: fromBoardConfig leaves the panel type empty when it
    // cannot be read, and an empty type matches none of these names.
    return panelType == u"vuzuzi" || isV2boardFamily();
}

bool MineFeatures::supportsTopUp() const
{
    // Here the check is needed, because the test is an inequality: an unknown, empty panel type
    // also differs from "vuzuzi" and would otherwise offer the top-up.
    return configInitialised && panelType != u"vuzuzi";
}

MineFeatures MineFeatures::fromBoardConfig()
{
    MineFeatures f;
    if (BoardConfig::installed()) {
        try {
            f.panelType = BoardConfigProvider::getPanelType().toLower();
            // Set only after the panel type has been read, so a throw on the line before leaves
            // both fields at their defaults.
            f.configInitialised = true;
        } catch (...) {
            // No panel type yet: the entries that depend on it stay hidden.
        }
    }
    f.trafficDetails = mineConfigOr(true, &BoardConfig::isTrafficDetailsEnabled);
    f.invite = mineConfigOr(true, &BoardConfig::isInviteEnabled);
    f.knowledgeBase = mineConfigOr(true, &BoardConfig::isKnowledgeBaseEnabled);
    f.giftCard = mineConfigOr(true, &BoardConfig::isGiftCardEnabled);
    f.joinGroup = mineConfigOr(true, &BoardConfig::isJoinGroupEnabled);
    f.customerService = BoardConfig::installed() && mineConfigOr(false, &BoardConfig::hasCustomerService);
    f.checkin = mineConfigOr(false, &BoardConfig::isCheckinEnabled);
    // A value of blanks becomes empty, which the page model takes as a sign to ask the panel for
    // the link.
    f.telegramGroupUrl = mineConfigOr(QString(), &BoardConfig::telegramGroupUrl).trimmed();
    f.websiteUrl = mineConfigOr(QString(), &BoardConfig::websiteUrl).trimmed();
    return f;
}

MineServices MineServices::standard(ProviderContainer &state)
{
    // The functions capture this pointer, so the container must outlive every copy of the
    // services.
    ProviderContainer *c = &state;
    MineServices s;
    // The return type is spelled out because a lambda would otherwise deduce a value and not a
    // reference to the SDK.
    s.sdk = [c]() -> boardsdk::BoardSDK & { return c->read(boardUserAuthProvider.notifier()).sdk(); };
    // The captured pointer lives in the function object, not in the coroutine's frame. A caller
    // must keep its MineServices until the task ends, as the page model does with a local copy.
    s.ensureSdk = [c]() -> Task<void> { co_await c->read(boardUserAuthProvider.notifier()).ensureSdk(); };
    s.refreshSubscription = [c]() -> Task<void> {
        co_await c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(true, true);
    };
    s.refreshUserInfo = [c]() -> Task<void> { co_await c->read(boardUserAuthProvider.notifier()).refreshUserInfo(); };
    s.logout = [c]() -> Task<void> { co_await c->read(boardUserAuthProvider.notifier()).logout(false); };
    s.plans = [c] { return c->read(boardSubscriptionProvider); };
    s.loadPlans = [c]() -> Task<void> { co_await c->read(boardSubscriptionProvider.notifier()).loadPlans(); };
    s.passwordChanged = [c](QString password) -> Task<void> {
        const std::shared_ptr<BoardStorageService> storage = c->read(storageServiceProvider);
        const std::optional<QString> email = co_await storage->getSavedEmail();
        // Without a saved e-mail there is no stored sign-in to update, so nothing is written.
        if (!email) {
            co_return;
        }
        const bool remembered = co_await storage->getRememberPassword();
        const QString kept = remembered ? password : QString();
        // The remember choice is written back as it was read; only the password changes.
        co_await storage->saveCredentials(*email, kept, remembered);
    };
    s.replaceUser = [c](const DomainUser &user) {
        // Keeps a save that ends after the user record was dropped from putting a user back.
        if (c->read(userInfoProvider)) {
            c->read(userInfoProvider.notifier()).setState(user);
        }
    };
    s.features = [] { return MineFeatures::fromBoardConfig(); };
    s.watchFeatures = [](QObject *receiver, std::function<void()> onChange) {
        // Tested once, at the time of the call: a receiver that asks before a configuration is
        // installed is not connected later.
        if (BoardConfig::installed()) {
            QObject::connect(BoardConfig::live().get(), &BoardConfig::configChanged, receiver, std::move(onChange));
        }
    };
    s.installId = []() -> Task<QString> { co_return co_await account::installId(); };
    s.openExternal = [](const QString &url) { return launchExternalSafely(url); };
    s.notify = [](MineNotice kind, const QString &text) {
        switch (kind) {
        case MineNotice::success:
            BoardNotification::showSuccess(text);
            break;
        case MineNotice::error:
            BoardNotification::showError(text);
            break;
        case MineNotice::info:
            BoardNotification::showInfo(text);
            break;
        }
    };
    s.push = [](const QString &location, const QVariant &extra) { pushAccountRoute(location, extra); };
    return s;
}

namespace {

// A local static is created on first use, so the slot is ready whichever code asks for it first.
std::optional<MineServices> &mineServicesSlot()
{
    static std::optional<MineServices> services;
    return services;
}

} // namespace

// MinePageModel copies the services when it is made, so a replacement reaches only models created
// afterwards.
void setMineServices(MineServices services)
{
    mineServicesSlot() = std::move(services);
}

MineServices installedMineServices()
{
    return mineServicesSlot() ? *mineServicesSlot() : MineServices::standard(ProviderContainer::root());
}

std::shared_ptr<boardsdk::HttpService> mineHttp(boardsdk::BoardSDK &sdk)
{
    std::shared_ptr<boardsdk::HttpService> http = sdk.httpService();
    if (!http) {
        // This is not a BoardException, so minePanelMessage gives none for it and its callers fall
        // back to their general sentence.
        throw std::runtime_error(std::string("Exception: ") + sdkNotReadyMessage);
    }
    return http;
}

QString mineUserText(const QString &panelText)
{
    return trafficLogErrorText(panelText);
}

QString mineErrorText(const std::exception_ptr &error)
{
    // Humanised first and scrubbed second, so whatever the first step carries over from the error
    // is scrubbed too.
    return trafficLogErrorText(humanizeError(error));
}

std::optional<QString> minePanelMessage(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the stored exception's type is found out. The pointer must not be
        // null; the page model passes current_exception() from inside a catch block.
        std::rethrow_exception(error);
    } catch (const boardsdk::BoardException &e) {
        // The panel's wording, but without any host, address or token it may quote.
        return mineUserText(e.message());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vesk::account
