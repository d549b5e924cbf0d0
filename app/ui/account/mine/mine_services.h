#pragma once

#include "account/common/domain_records.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::boardsdk {
class BoardSDK;
class HttpService;
} // namespace vesk::boardsdk

namespace vesk::account {

// The remote configuration's switches that the user centre reads, taken at once so that a page never reads half
// of one configuration and half of the next. Defaults are those of a configuration that says nothing.
struct MineFeatures {
    // Whether the configuration is there at all; without it the panel type is unknown.
    bool configInitialised = false;
    // Lower-cased: "vuzuzi", "v2board", "xv2b", or whatever else the configuration names.
    QString panelType;
    bool trafficDetails = true;
    bool invite = true;
    bool knowledgeBase = true;
    bool giftCard = true;
    bool joinGroup = true;
    bool customerService = false;
    bool checkin = false;
    QString telegramGroupUrl;
    QString websiteUrl;

    bool isV2boardFamily() const;
    // Reset, quick login and the devices page exist for the three panel kinds the client knows.
    bool supportsAccountSecurity() const;
    bool supportsEmailReminder() const;
    // The top-up needs a configured panel other than VUzuzi.
    bool supportsTopUp() const;

    // The installed configuration; every failure to read it gives the defaults above.
    static MineFeatures fromBoardConfig();
};

enum class MineNotice { info, success, error };

// What the user centre, its sheets, the check-in tile, the devices page and the sign-out dialog reach outside
// themselves. `standard` is the client's own over a state container; tests replace single hooks.
struct MineServices {
    // The panel SDK, and its readiness wait (at most 10 s, then the SDK's readiness error).
    std::function<boardsdk::BoardSDK &()> sdk;
    std::function<Task<void>()> ensureSdk;
    // The sign-in notifier's refreshes: the subscription (silent, re-importing a changed link) and the user.
    std::function<Task<void>()> refreshSubscription;
    std::function<Task<void>()> refreshUserInfo;
    // The ordinary sign-out.
    std::function<Task<void>()> logout;
    // The plan list as cached, and a load of it.
    std::function<QList<DomainPlan>()> plans;
    std::function<Task<void>()> loadPlans;
    // After a password change: the remembered password follows it, or is cleared when none was remembered.
    std::function<Task<void>(QString newPassword)> passwordChanged;
    // Replaces the held user by the given one (the reminder switches); nothing when none is held.
    std::function<void(const DomainUser &)> replaceUser;
    std::function<MineFeatures()> features;
    // Calls back, on `receiver`'s thread and for its life, each time the remote configuration (and so `features`)
    // changes; nothing when no configuration is installed.
    std::function<void(QObject *receiver, std::function<void()> onChange)> watchFeatures;
    std::function<Task<QString>()> installId;
    // Opens a web, mailto or tg link outside the client; false when refused or failed.
    std::function<bool(const QString &)> openExternal;
    // The window's snack bar. Notices outlive the page that asked for them.
    std::function<void(MineNotice, const QString &)> notify;
    // The router: stacking a location over the current page.
    std::function<void(const QString &location, const QVariant &extra)> push;

    static MineServices standard(ProviderContainer &state);
};

// The start-up installs the client's services over its state here; models made from QML take them. Without
// them (pictures, tests that run no start-up) a model uses the standard services over the root state.
void setMineServices(MineServices services);
MineServices installedMineServices();

// The SDK's HTTP service; fails with the SDK's readiness error while there is none.
std::shared_ptr<boardsdk::HttpService> mineHttp(boardsdk::BoardSDK &sdk);

// A panel's own text as shown to the user: with any host, address or token it quotes left out.
QString mineUserText(const QString &panelText);
// What a failure shows to the user: the humanised text with hosts, addresses and tokens scrubbed away.
QString mineErrorText(const std::exception_ptr &error);
// The same for failures where the panel's own message is wanted: a panel exception's message (scrubbed), else
// none.
std::optional<QString> minePanelMessage(const std::exception_ptr &error);

} // namespace vesk::account
