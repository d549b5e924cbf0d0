/*
 * Keeps one process-wide configuration accessor and answers the client's configuration queries
 * from it. Static members read the accessor through a shared state, while a single live object
 * offers the same data as an interface and passes on the accessor's change signal. Some queries
 * throw until an accessor is installed; others fall back to defaults. The last raw document can be
 * written to the preferences store and loaded again later, provided the source mode still matches.
 * Subscription addresses are raced by origin to choose the fastest.
 */
#include "account/config/board_config.h"

#include "account/config/domain_whitelist.h"
#include "account/config/module_initializer.h"
#include "account/config/oss_mode.h"
#include "account/racing/domain_racing_service.h"
#include "common/socks5_url.h"
#include "log/common_print.h"
#include "runtime/clock.h"
#include "state/preferences.h"

#include <QMetaObject>
#include <QUrl>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace vesk::account {

namespace {

// The accessor and the relay connection belong together and are replaced by install(); the
// preferences pointer is set separately and survives a reset.
struct FacadeState {
    std::shared_ptr<BoardConfigAccessor> accessor;
    PreferencesStore *preferences = nullptr;
    QMetaObject::Connection relay;
};

FacadeState &facade()
{
    static FacadeState state;
    return state;
}

// The gate for members that cannot answer without an accessor. The reference is valid only while
// that accessor stays alive, so code that suspends must hold the shared pointer instead.
BoardConfigAccessor &required()
{
    if (!facade().accessor)
        throw std::logic_error("BoardConfig not initialized. Call initialize() first.");
    return *facade().accessor;
}

// Falls back to a default-constructed Values, so the plain getters work before initialize and
// after reset.
const BoardConfigAccessor::Values &values()
{
    static const BoardConfigAccessor::Values defaults;
    return facade().accessor ? facade().accessor->values() : defaults;
}

QStringList urlsOf(const QList<ConfigEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.url;
    return out;
}

// The interface over whatever accessor is installed at the time of each call.
class LiveBoardConfig final : public BoardConfig {
public:
    bool hasAccessor() const override { return bool(facade().accessor); }
    bool isReady() const override
    {
        return facade().accessor && facade().accessor->state() == ConfigAccessorState::ready;
    }
    models::TextMap geoxUrl() const override
    {
        return facade().accessor ? facade().accessor->geoxUrl() : models::TextMap{};
    }
    QString apiProxyNodeYaml() const override
    {
        return facade().accessor ? facade().accessor->apiProxyNodeYaml() : QString();
    }
    QStringList allPanelUrls() const override
    {
        // The accessor is tested first because panelList() throws without one, whereas this
        // interface has to answer empty.
        return facade().accessor ? applyPanelWhitelist(urlsOf(panelList())) : QStringList{};
    }
    QStringList allSubscriptionUrls() const override
    {
        // Same guard as for the panel URLs: subscriptionUrlList() would throw here. Unlike those,
        // subscription URLs do not pass the whitelist.
        if (!facade().accessor)
            return {};
        QStringList out;
        for (const auto &u : subscriptionUrlList())
            out << u.url;
        return out;
    }
    // Emits on the live object, so listeners connect once and keep receiving changes after the
    // accessor is replaced.
    void relay() { emit configChanged(); }
};

std::shared_ptr<LiveBoardConfig> &liveInstance()
{
    static auto instance = std::make_shared<LiveBoardConfig>();
    return instance;
}

} // namespace

std::shared_ptr<BoardConfig> BoardConfig::live()
{
    return liveInstance();
}

void BoardConfig::install(std::shared_ptr<BoardConfigAccessor> accessor)
{
    auto &f = facade();
    // The old accessor may outlive its removal, for example while a refresh still holds it.
    // Without this step its changes would still be announced as those of the current
    // configuration.
    QObject::disconnect(f.relay);
    f.accessor = std::move(accessor);
    // Installing does not emit configChanged itself; listeners hear only what the new accessor
    // signals from here on.
    if (f.accessor) {
        f.relay = QObject::connect(f.accessor.get(), &BoardConfigAccessor::configChanged, liveInstance().get(),
                                   [] { liveInstance()->relay(); });
    }
}

std::shared_ptr<BoardConfigAccessor> BoardConfig::installed()
{
    return facade().accessor;
}

void BoardConfig::setPreferences(PreferencesStore *store)
{
    facade().preferences = store;
}

ConfigAccessorState BoardConfig::state()
{
    return required().state();
}

std::optional<QString> BoardConfig::lastError()
{
    return required().lastError();
}

Json BoardConfig::configStats()
{
    return required().getConfigStats();
}

Task<void> BoardConfig::refresh()
{
    // Keeps the accessor alive across the fetch, even when a reset removes it meanwhile.
    const auto accessor = facade().accessor;
    // Called only for its exception, so that a missing accessor gives the same error as in the
    // other members.
    if (!accessor)
        required();
    co_await accessor->refreshConfiguration();
}

Task<void> BoardConfig::loadParsedConfig(Json document)
{
    // Holds its own reference for the same reason as refresh(): a reset during the load must not
    // destroy the accessor.
    const auto accessor = facade().accessor;
    if (!accessor)
        required();
    co_await accessor->loadParsedConfig(std::move(document), QStringLiteral("direct_fallback"));
}

QList<ConfigEntry> BoardConfig::panelList()
{
    return required().getPanelConfigList();
}

// Takes the first allowed address in list order, with no speed test. None is returned when the
// list is empty or the whitelist drops all of it; a missing accessor throws.
std::optional<QString> BoardConfig::panelUrl()
{
    const QStringList allowed = applyPanelWhitelist(urlsOf(required().getPanelConfigList()));
    return allowed.isEmpty() ? std::nullopt : std::optional(allowed.first());
}

QList<ProxyInfo> BoardConfig::proxyList()
{
    return required().getProxyConfigList();
}

QStringList BoardConfig::allProxyUrls()
{
    QStringList out;
    for (const auto &p : proxyList())
        out << p.url;
    return out;
}

std::optional<SubscriptionInfo> BoardConfig::subscriptionInfo()
{
    // Two cases give none: no document has been loaded yet, or the loaded one has no subscription
    // section.
    const auto &config = required().config();
    return config ? config->subscription : std::nullopt;
}

QList<SubscriptionUrlInfo> BoardConfig::subscriptionUrlList()
{
    const auto info = subscriptionInfo();
    return info ? info->urls : QList<SubscriptionUrlInfo>{};
}

std::optional<UpdateRichConfig> BoardConfig::updateConfig()
{
    // Unlike subscriptionInfo(), a missing accessor is answered with none instead of an exception.
    const auto &a = facade().accessor;
    return a && a->config() ? a->config()->update : std::nullopt;
}

QString BoardConfig::apiProxyUrl()
{
    return facade().accessor ? facade().accessor->apiProxyUrl() : QString();
}

QList<NodeLine> BoardConfig::nodeLines()
{
    return facade().accessor ? facade().accessor->nodeLines() : QList<NodeLine>{};
}

QList<RecommendApp> BoardConfig::recommendApps()
{
    return facade().accessor ? facade().accessor->recommendApps() : QList<RecommendApp>{};
}

QString BoardConfig::crispEmbedBase()
{
    // Without an accessor the answer is the default origin, not an empty text.
    return facade().accessor ? facade().accessor->crispEmbedBase() : crispDefaultEmbedOrigin();
}

QStringList BoardConfig::customerServiceOrder()
{
    return facade().accessor ? facade().accessor->customerServiceOrder() : QStringList{};
}

// This getter and the ones below it that read values() return copies, so a result stays usable
// after the accessor is replaced.
QString BoardConfig::crispWebsiteId()
{
    return values().crispWebsiteId;
}
QString BoardConfig::salesmartlyToken()
{
    return values().salesmartlyToken;
}
QString BoardConfig::chatwootBaseUrl()
{
    return values().chatwootBaseUrl;
}
QString BoardConfig::chatwootWebsiteToken()
{
    return values().chatwootWebsiteToken;
}
QString BoardConfig::telegramGroupUrl()
{
    return values().telegramGroupUrl;
}
QString BoardConfig::websiteUrl()
{
    return values().websiteUrl;
}
QString BoardConfig::fixedInviteCode()
{
    return values().fixedInviteCode;
}
QString BoardConfig::inviteDomain()
{
    return values().inviteDomain;
}
QString BoardConfig::imgbbApiKey()
{
    return values().imgbbApiKey;
}
QString BoardConfig::subscriptionFlag()
{
    return values().subscriptionFlag;
}
bool BoardConfig::isSubscriptionEncrypted()
{
    return values().subscriptionEncrypted;
}
bool BoardConfig::isCheckinEnabled()
{
    return values().checkinEnabled;
}
bool BoardConfig::isMailLoginEnabled()
{
    return values().mailLoginEnabled;
}
bool BoardConfig::isTrafficDetailsEnabled()
{
    return values().trafficDetailsEnabled;
}
bool BoardConfig::isKnowledgeBaseEnabled()
{
    return values().knowledgeBaseEnabled;
}
bool BoardConfig::isGiftCardEnabled()
{
    return values().giftCardEnabled;
}
bool BoardConfig::isJoinGroupEnabled()
{
    return values().joinGroupEnabled;
}
bool BoardConfig::isInviteEnabled()
{
    return values().inviteEnabled;
}
bool BoardConfig::isCouponEnabled()
{
    return values().couponEnabled;
}

bool BoardConfig::hasCustomerService()
{
    // Chatwoot counts only with both its base URL and its website token; either one alone does not
    // make customer service available. For the other two a single value is enough.
    const auto &v = values();
    return !v.salesmartlyToken.isEmpty() || !v.crispWebsiteId.isEmpty() ||
           (!v.chatwootBaseUrl.isEmpty() && !v.chatwootWebsiteToken.isEmpty());
}

QStringList BoardConfig::applyPanelWhitelist(const QStringList &urls)
{
    // A whitelist, once set, holds in the alternate source mode too: its documents are no more trustworthy.
    if (!DomainWhitelist::enabled())
        return urls;
    const QStringList kept = DomainWhitelist::filter(urls);
    // Logs only when the filter dropped something: with 5 URLs of which 2 are kept, the line reads
    // 3/5.
    if (kept.size() != urls.size())
        commonPrint().log(
            QStringLiteral("[BoardConfig] 反投毒:面板域名白名单丢弃 %1/%2 个越界地址(不在 VESK_ALLOWED_DOMAINS 内)")
                .arg(urls.size() - kept.size())
                .arg(urls.size()));
    return kept;
}

Task<void> BoardConfig::persistSnapshot()
{
    const auto &f = facade();
    // With nothing to save or nowhere to save it, an earlier snapshot is left as it is.
    if (!f.accessor || !f.accessor->rawData() || !f.preferences)
        co_return;
    try {
        // The raw document is stored, so a restore goes through the accessor's normal loading. The
        // mode is saved beside it because restoreSnapshot() refuses a document from another mode;
        // the timestamp is not read there.
        const Json snapshot{{"data", *f.accessor->rawData()},
                            {"timestamp", Clock::instance().now().toMSecsSinceEpoch()},
                            {"ossMode", OssModeManager::currentMode()}};
        // A refused write is thrown so that it ends in the same log line as a failed
        // serialisation.
        if (!f.preferences->setString(QString::fromLatin1(snapshotKey), json::dumpString(snapshot)))
            throw std::runtime_error("the preferences store refused the write");
    } catch (const std::exception &e) {
        // A snapshot only saves a wait at the next start; losing one is not worth more than a line.
        commonPrint().log(QStringLiteral("[BoardConfig] persistSnapshot 失败（可能 OSS 配置超 SP 容量）: ") +
                          QString::fromUtf8(e.what()));
    }
}

Task<bool> BoardConfig::restoreSnapshot()
{
    try {
        auto *store = facade().preferences;
        if (!store)
            co_return false;
        const auto text = store->getString(QString::fromLatin1(snapshotKey));
        if (!text)
            co_return false;
        const auto decoded = json::parse(*text);
        if (!decoded || !decoded->is_object())
            co_return false;
        const Json &snapshot = *decoded;
        // A snapshot with no mode, or a null one, counts as mode 0.
        int mode = 0;
        if (const auto it = snapshot.find("ossMode"); it != snapshot.end() && !it->is_null()) {
            // A mode that is not a number says nothing about where the document came from: not applied.
            if (!it->is_number())
                co_return false;
            // A stored 1.9 becomes 1. The range test comes before the cast because converting a
            // double that does not fit into an int is undefined; 3e12 therefore becomes -1.
            const double number = it->get<double>();
            // Truncated like any mode; one far outside the int range differs from every mode.
            mode = std::fabs(number) < 1e9 ? int(number) : -1;
        }
        // Only a mode mismatch deletes the snapshot. The other rejections leave it in the store
        // and just return false.
        if (mode != OssModeManager::currentMode()) {
            co_await clearSnapshot();
            co_return false;
        }
        const auto data = snapshot.find("data");
        if (data == snapshot.end() || !data->is_object())
            co_return false;
        // The shared pointer is copied so that the accessor survives a reset during the load
        // below.
        const auto accessor = facade().accessor;
        if (!accessor)
            co_return false;
        co_await accessor->loadParsedConfig(*data, QStringLiteral("disk_snapshot"));
        // Success is measured after the whitelist. A document whose panel URLs are all dropped
        // gives false, although the accessor has already been asked to load it.
        co_return !live()->allPanelUrls().isEmpty();
    } catch (const std::exception &) {
        // A snapshot that cannot be used is no snapshot: the caller fetches instead.
        co_return false;
    }
}

Task<void> BoardConfig::clearSnapshot()
{
    if (auto *store = facade().preferences)
        store->remove(QString::fromLatin1(snapshotKey));
    // No work is awaited here; the co_return is what makes the function a coroutine that yields a
    // Task.
    co_return;
}

Task<void> BoardConfig::initialize(std::optional<ConfigSettings> settings)
{
    // Without settings from the caller, the built-in fallback is used.
    const ConfigSettings chosen = settings ? *settings : ConfigSettings::fallback();
    install(ModuleInitializer::createConfigAccessor(chosen));
    co_return;
}

void BoardConfig::reset()
{
    // Removing the accessor also cuts the relay, so nothing is announced while the module resets.
    // Tasks already running keep the old accessor through their own reference.
    install(nullptr);
    ModuleInitializer::reset();
}

Task<void> BoardConfig::clearRacingCache()
{
    // Failures do not matter: nothing reads the entry.
    if (auto *store = facade().preferences)
        store->remove(QString::fromLatin1(racingCacheKey));
    co_return;
}

QStringList BoardConfig::socksProxyUrls()
{
    QStringList out;
    // Answers empty instead of letting proxyList() throw.
    if (!facade().accessor)
        return out;
    for (const auto &p : proxyList()) {
        // The protocol is compared without surrounding spaces or case, so " SOCKS5 " passes and
        // "http" does not. The URL must also parse as a SOCKS5 address, and it is returned in its
        // original form.
        const QString protocol = p.protocol.trimmed().toLower();
        if ((protocol == QLatin1String("socks5") || protocol == QLatin1String("socks5h")) && parseSocks5Url(p.url))
            out << p.url;
    }
    return out;
}

Task<std::optional<QString>> BoardConfig::getFastestSubscriptionUrl(QString token, bool useEncrypt)
{
    // These two lists run in parallel: the full URL at an index belongs to the origin at the same
    // index. They must grow together, since the winner is mapped back by position.
    QStringList origins;
    QList<QString> urlOfOrigin;
    for (const auto &entry : subscriptionUrlList()) {
        // The caller's flag picks the endpoint here, unlike SubscriptionInfo::buildSubscriptionUrl, which follows
        // the section.
        const QString url = entry.buildSubscriptionUrl(token, useEncrypt);
        const QUrl parsed(url);
        // An entry that gives no URL, or one without a host, cannot be probed and is skipped.
        if (url.isEmpty() || !parsed.isValid() || parsed.host().isEmpty())
            continue;
        // The origin is probed, never the URL with a path glued after its query (which carries the token).
        const QString origin =
            parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toString();
        // Entries that share scheme, host and port are probed once, and the first of them supplies
        // the URL. Three entries on two origins thus make two candidates.
        if (!origins.contains(origin)) {
            origins << origin;
            urlOfOrigin << url;
        }
    }
    // With no usable entry the race is not started and the answer is none.
    if (origins.isEmpty())
        co_return std::nullopt;
    const auto winner = co_await DomainRacingService::raceSelectFastestDomain(origins, false, socksProxyUrls());
    if (!winner)
        co_return std::nullopt;
    // The winner comes back as an origin and is looked up by exact text to recover the full URL
    // with the token. A text that matches no candidate gives none.
    const auto index = origins.indexOf(winner->domain);
    co_return index < 0 ? std::nullopt : std::optional<QString>(urlOfOrigin[index]);
}

} // namespace vesk::account
