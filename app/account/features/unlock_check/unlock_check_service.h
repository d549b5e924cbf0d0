#pragma once

#include "account/features/unlock_check/unlock_http.h"
#include "runtime/task.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk::account {

// The probed services, in the order of the page's rows and of the start of the probes.
enum class UnlockService {
    netflix,
    disneyPlus,
    youtubePremium,
    chatgpt,
    claude,
    gemini,
    tiktok,
    primeVideo,
    spotify,
    bilibiliHkMcTw,
    bahamutAnime
};
inline constexpr int unlockServiceCount = 11;

enum class UnlockStatus { available, partial, unavailable, failed };

enum class UnlockReason {
    timeout,
    network,
    badResponse,
    httpStatus,
    regionUnsupported,
    ipBanned,
    comingSoon,
    originalsOnly
};

QString toName(UnlockService service);
QString toName(UnlockStatus status);
QString toName(UnlockReason reason);

struct UnlockResult {
    UnlockService service = UnlockService::netflix;
    UnlockStatus status = UnlockStatus::failed;
    // As the service reported it: mostly two upper-case letters, three for Gemini.
    std::optional<QString> region;
    std::optional<UnlockReason> reason;
    // For httpStatus: the status code, for Netflix the two title codes joined by "_".
    std::optional<QString> detail;

    bool operator==(const UnlockResult &) const = default;
    QString toString() const;
};

// Where the probes go and the two client credentials they need. The hosts are each service's public web or API
// host; tests point them at loopback stand-ins.
struct UnlockEndpoints {
    QUrl netflixApi{QStringLiteral("https://api.fast.com")};
    QUrl netflixWeb{QStringLiteral("https://www.netflix.com")};
    QUrl disneyApi{QStringLiteral("https://disney.api.edge.bamgrid.com")};
    QUrl disneyHome{QStringLiteral("https://disneyplus.com")};
    QUrl disneyWww{QStringLiteral("https://www.disneyplus.com")};
    QUrl youtube{QStringLiteral("https://www.youtube.com")};
    QUrl chatgptWeb{QStringLiteral("https://chatgpt.com")};
    QUrl chatgptApi{QStringLiteral("https://api.openai.com")};
    QUrl claude{QStringLiteral("https://claude.ai")};
    QUrl gemini{QStringLiteral("https://gemini.google.com")};
    QUrl tiktok{QStringLiteral("https://www.tiktok.com")};
    QUrl primeVideo{QStringLiteral("https://www.primevideo.com")};
    QUrl spotify{QStringLiteral("https://www.spotify.com")};
    QUrl bilibili{QStringLiteral("https://api.bilibili.com")};
    QUrl bahamut{QStringLiteral("https://ani.gamer.com.tw")};
    // Build settings, empty unless the build gives them; a probe that needs a missing one fails with its reason.
    QString netflixToken;
    QString disneyKey;

    // The public hosts with the build's credentials.
    static UnlockEndpoints fromBuild();
};

using UnlockHttpPtr = std::shared_ptr<UnlockHttp>;

// Starts every check at once over `http`, each bounded by `checkLimit`; each result goes to `onResult` as soon as
// its service is decided, unless `isStale` says the run was superseded. Ends when all are handled; never fails.
Task<void> runUnlockChecks(UnlockHttpPtr http, std::function<void(const UnlockResult &)> onResult,
                           std::function<bool()> isStale, UnlockEndpoints endpoints = UnlockEndpoints::fromBuild());
inline constexpr std::chrono::milliseconds unlockCheckLimit{10000};

Task<UnlockResult> checkNetflix(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkDisneyPlus(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkYoutubePremium(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkChatgpt(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkClaude(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkGemini(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkTiktok(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkPrimeVideo(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkSpotify(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkBilibiliHkMcTw(UnlockHttpPtr http, UnlockEndpoints endpoints);
Task<UnlockResult> checkBahamut(UnlockHttpPtr http, UnlockEndpoints endpoints);

// Shared parsers.
std::optional<QString> extractQuotedField(const QString &body, const QString &name);
std::optional<QString> parseTraceLocation(const QString &body);

// The pure rules, so that they run without a network.
// One step of a multi-step probe: a text for the next step, or the final result.
using StepOutcome = std::variant<QString, UnlockResult>;
enum class NetflixTitlesOutcome { originalsOnly, blocked, checkRegion, failed };

std::optional<UnlockResult> classifyNetflixCdn(int status, const QString &body);
NetflixTitlesOutcome classifyNetflixTitles(int first, int second);
QString netflixRegionFromLocation(const std::optional<QString> &location);
StepOutcome classifyDisneyDevice(int status, const QString &body);
StepOutcome classifyDisneyToken(int status, const QString &body);
bool disneyUnavailableFromUrl(const QUrl &finalUrl);
std::optional<UnlockResult> classifyDisneyGraphql(int status, const QString &body, bool blocked);
std::optional<QString> disneyFallbackRegion(const QString &body);
UnlockResult disneyGraphqlFallbackMissing(int status, const QString &body);
UnlockResult classifyYoutubePremium(int status, const QString &body);
UnlockResult classifyChatgpt(const std::optional<QString> &traceBody, const std::optional<QString> &complianceBody);
UnlockResult classifyClaude(const QString &body);
UnlockResult classifyGemini(const QString &body);
UnlockStatus tiktokStatus(int status, const QString &body);
std::optional<QString> tiktokRegion(const QString &body);
// A TikTok probe: its status code and body, none when the request failed.
using TiktokProbe = std::optional<std::pair<int, QString>>;
UnlockResult classifyTiktok(const TiktokProbe &trace, const TiktokProbe &home);
UnlockResult classifyPrimeVideo(const QString &body);
UnlockResult classifySpotify(int status, const QUrl &finalUrl, const QString &body);
UnlockResult classifyBilibili(const QString &body);
std::optional<QString> bahamutDeviceId(const QString &body);
bool bahamutTokenUnlocked(const QString &body);
std::optional<QString> bahamutRegion(const QString &body);

} // namespace vesk::account
