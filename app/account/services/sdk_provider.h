#pragma once

#include "account/racing/domain_racing_service.h"
#include "account/racing/endpoint_failover.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_config.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The panel type and API prefix of the installed configuration; without one it fails with the state error
// "BoardConfig not initialized. Call initialize() first.".
class BoardConfigProvider {
public:
    static QString getApiPrefix();
    static QString getPanelType();
};

// What the SDK provider reads from the account initialisation and the domain status, which live elsewhere: the
// selected panel domain (empty when none) and the reachable domains that racing found, fastest first.
struct SdkProviderInputs {
    std::function<QString()> currentDomain;
    std::function<QList<DomainRacingResult>()> reachableDomains;
};

// The one place that initialises the panel SDK: picks the domain, builds the HTTP settings and wires the SDK's two
// failover hooks to a circuit breaker per build. A configuration change invalidates the build 500 ms after the last
// change; the next read builds a new SDK. Each build disposes the SDK when it ends.
class BoardSdkProvider {
public:
    static constexpr auto debounce = std::chrono::milliseconds(500);

    // sdk: none means the process-wide BoardSDK. Not owned.
    explicit BoardSdkProvider(SdkProviderInputs inputs = {}, boardsdk::BoardSDK *sdk = nullptr);
    ~BoardSdkProvider();
    BoardSdkProvider(const BoardSdkProvider &) = delete;
    BoardSdkProvider &operator=(const BoardSdkProvider &) = delete;

    // The process's provider.
    static BoardSdkProvider &instance();

    void setInputs(SdkProviderInputs inputs);
    // Told of every SDK a build has initialised, with that build's number (higher for each newer build).
    void setOnSdkBuilt(std::function<void(boardsdk::BoardSDK *sdk, int build)> callback);
    // The initialised SDK of the live build, building one when there is none; a build's failure is what every
    // reader of that build gets, until the next invalidation.
    Task<boardsdk::BoardSDK *> read();
    // Ends the live build (disposing the SDK); the next read builds anew.
    void invalidate();
    // Builds started since the provider was made (tests count rebuilds with it).
    int buildCount() const { return builds; }
    boardsdk::BoardSDK &sdk() const;

    // The hooks of the live build, as the SDK calls them.
    Task<std::optional<QString>> nextUrl();
    void endpointHealthy(const QString &baseUrl);
    std::optional<QString> currentUrl() const;
    const EndpointFailover *failover() const;

    // The SDK's HTTP settings: the panel user agent, pinning when the certificate configuration asks for it, and
    // the fallback route through the configured SOCKS5 URL or the core's local inbound.
    static Task<boardsdk::HttpConfig> loadHttpConfig();
    static QString normalizeUrl(const QString &url);
    static QString extractType(const QString &nodeYaml);

private:
    struct Build;
    Task<boardsdk::BoardSDK *> runBuild(std::shared_ptr<Build> build);

    SdkProviderInputs inputs;
    std::function<void(boardsdk::BoardSDK *, int)> onSdkBuilt;
    boardsdk::BoardSDK *sdkOverride;
    std::shared_ptr<Build> live;
    int builds = 0;
};

// Before using the SDK directly: completes when it is initialised, reading the provider (at most 10 s) when it is
// not; fails with "SDK 初始化未完成，请稍后再试或重启应用" when it still is not.
Task<void> ensureSdkReady(BoardSdkProvider &provider, bool fromWidget = false);
// The same for services that hold no provider: polls every 200 ms for at most 10 s without starting a build.
Task<void> ensureSdkReadyByPolling(boardsdk::BoardSDK &sdk);

inline constexpr auto sdkNotReadyMessage = "SDK 初始化未完成，请稍后再试或重启应用";

} // namespace vesk::account
