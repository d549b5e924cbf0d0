/*
 * Keeps an ordered list of subscription URLs, best first, and downloads a usable configuration
 * from it, either by racing the candidates or by trying them in turn. Discovery asks the panel
 * repeatedly and merges the answers into the list; wins and failures reorder it, and changes are
 * stored in the preferences. Callers that arrive during a discovery or a race wait for the running
 * one. There are no locks: the state may change at any co_await, so work remembers the epoch it
 * began with and stops once clearAll or retire has raised it. The pool must be owned by a
 * shared_ptr.
 */
#include "account/features/subscription/services/subscribe_url_pool.h"

#include "account/common/board_decrypt_helper.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/features/subscription/utils/transport_failure.h"
#include "account/security/url_obfuscator.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "common/app_localizations.h"
#include "common/socks5_url.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "state/preferences.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <coroutine>
#include <exception>
#include <vector>

namespace vesk::account {

namespace {

const FileLogger poolLogger(QStringLiteral("subscribe_url_pool"));

QString poolErrorText(std::exception_ptr error)
{
    return describeError(error);
}

QString localized(QString (AppLocalizations::*member)() const, const QString &fallback)
{
    try {
        return (AppLocalizations::current().get()->*member)();
    } catch (const std::exception &) {
        return fallback;
    }
}

// The fallback holds "%1" for the count, which is filled in only when the localized text cannot be
// had.
QString localizedCount(QString (AppLocalizations::*member)(qint64) const, qint64 n, const QString &fallback)
{
    try {
        return (AppLocalizations::current().get()->*member)(n);
    } catch (const std::exception &) {
        return fallback.arg(n);
    }
}

// The flag a request URL carries, as sent.
QString flagOf(const QString &requestUrl)
{
    // A URL without the parameter gives an empty string.
    return QUrlQuery(QUrl(requestUrl)).queryItemValue(QStringLiteral("flag"), QUrl::FullyDecoded);
}

} // namespace

// A result several callers wait for: a running discovery or race.
struct SubscribeUrlPool::Completion {
    // One-shot: the first succeed or fail decides, later calls are ignored.
    bool done = false;
    // Stays empty for a discovery, which only signals its end. A race that succeeds must put a
    // result here, because its waiters dereference it unchecked.
    std::optional<SubscribeDownloadResult> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        // Set before the waiters are woken, so a caller that comes later does not suspend at all.
        // The list is swapped out first, so each handle is resumed once.
        done = true;
        // Resumed from the event loop, never from inside the code that completed it.
        for (auto handle : std::exchange(waiters, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void succeed(std::optional<SubscribeDownloadResult> result)
    {
        if (done)
            return;
        value = std::move(result);
        finish();
    }
    void fail(std::exception_ptr failure)
    {
        if (done)
            return;
        error = failure;
        finish();
    }

    struct Awaiter {
        // Each waiter holds the state itself. clearAll may drop the pool's pointer to a running
        // discovery or race, and the callers already waiting still get its outcome.
        std::shared_ptr<Completion> completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> handle) { completion->waiters.push_back(handle); }
        // Returns a copy, since several waiters may read the same result.
        std::optional<SubscribeDownloadResult> await_resume() const
        {
            if (completion->error)
                std::rethrow_exception(completion->error);
            return completion->value;
        }
    };
    static Awaiter wait(std::shared_ptr<Completion> completion) { return Awaiter{std::move(completion)}; }
};

// What the candidate coroutines of one race share, kept alive by each of them. tokens[i] belongs
// to candidates[i]; the two lists must stay the same length and order.
struct SubscribeUrlPool::Race {
    // runCandidate uses the pool's members without a reference of its own; this one keeps the pool
    // alive until the last candidate is through.
    std::shared_ptr<SubscribeUrlPool> pool;
    std::shared_ptr<Completion> completion;
    QStringList candidates;
    std::optional<QString> fallback;
    QList<std::shared_ptr<CancelToken>> tokens;
    QList<QPair<QString, QString>> failures;
    // Counts every candidate not yet failed, including those not launched. With three candidates
    // and the first one failed, 2 remain, so the race is not declared lost before the others have
    // had their turn.
    int outstanding = 0;
    bool othersLaunched = false;
    // Set once by whatever decides the race: a win, the last failure or a cleared pool. Candidates
    // that finish later see it and leave without touching the outcome.
    bool ended = false;
    quint64 epoch = 0;
    Timer stagger;
};

// The preferences are not owned and may be null; the pool then lives in memory only. The stored
// list is read here at once, so a new pool can offer URLs before any discovery.
SubscribeUrlPool::SubscribeUrlPool(PreferencesStore *prefs, std::shared_ptr<boardsdk::SubscriptionApi> api,
                                   ReachableOrigins reachableOrigins, SubscriptionFetch fetch)
    : prefs(prefs), api(std::move(api)), reachableOrigins(std::move(reachableOrigins)),
      fetch(fetch ? std::move(fetch) : SubscriptionFetch(fetchSubscriptionOverNetwork))
{
    load();
}

// ---- Persistence

void SubscribeUrlPool::load()
{
    if (!prefs)
        return;
    const auto stored = prefs->getString(QString::fromLatin1(prefsKey));
    if (!stored)
        return;
    // All or nothing: the values are read into locals and taken over only when the whole document
    // has passed. One bad entry empties the pool, which makes the next download discover again. A
    // missing or null "urls" is no error and gives an empty list.
    try {
        const Json document = json::parseOrThrow(stored->toUtf8());
        if (!document.is_object())
            throw std::runtime_error("not an object");
        QStringList loaded;
        const auto urls = document.find("urls");
        if (urls != document.end() && !urls->is_null()) {
            if (!urls->is_array())
                throw std::runtime_error("urls is not a list");
            for (const auto &item : *urls) {
                if (!item.is_string())
                    throw std::runtime_error("url is not a text");
                loaded << SubscriptionUrlHelper::ensureScheme(deobfuscateUrl(item));
            }
        }
        std::optional<QDateTime> at;
        const auto when = document.find("lastDiscoverAt");
        if (when != document.end() && !when->is_null()) {
            if (!when->is_number_integer())
                throw std::runtime_error("lastDiscoverAt is not a whole number");
            at = QDateTime::fromMSecsSinceEpoch(when->get<qint64>());
        }
        pool = loaded;
        discoveredAt = at;
        poolLogger.info(QStringLiteral("已加载缓存: ") + QString::number(pool.size()) + QStringLiteral(" 个 URL"));
    } catch (const std::exception &e) {
        pool.clear();
        discoveredAt.reset();
        poolLogger.warning(QStringLiteral("缓存损坏，已忽略: ") + QString::fromUtf8(e.what()));
    }
}

void SubscribeUrlPool::persist()
{
    // Keeps the stored list from being written back while clearAll removes it.
    if (isClearing) {
        poolLogger.info(QStringLiteral("[Pool] _persist 中止: clearAll 进行中 (logout)"));
        return;
    }
    // A retired pool may still finish work in memory, but it no longer writes, so it cannot
    // overwrite what is stored under the same key.
    if (!prefs || retired)
        return;
    Json urls = Json::array();
    for (const QString &url : pool)
        urls.push_back(obfuscateUrl(url).toStdString());
    Json document = Json::object();
    document["urls"] = urls;
    // Null stands for a list not discovered yet; load reads it back as no time, which counts as
    // stale.
    document["lastDiscoverAt"] = discoveredAt ? Json(discoveredAt->toMSecsSinceEpoch()) : Json(nullptr);
    // A failed write is only logged: the list in memory stays valid for this run.
    if (!prefs->setString(QString::fromLatin1(prefsKey), QString::fromStdString(document.dump())))
        poolLogger.warning(QStringLiteral("Pool 持久化失败（") + QString::number(pool.size()) +
                           QStringLiteral(" 个 URL）: the preferences could not be written"));
}

bool SubscribeUrlPool::isStale() const
{
    if (!discoveredAt)
        return true;
    // The discovery time is stored, so it is a wall time; one that lies ahead (the clock was set back since) says
    // nothing of its age and counts as stale.
    const qint64 age = discoveredAt->msecsTo(Clock::instance().now());
    // A list exactly staleAfter old is still fresh; one millisecond more makes it stale.
    return age < 0 || age > std::chrono::duration_cast<std::chrono::milliseconds>(staleAfter).count();
}

void SubscribeUrlPool::throwIfCleared(quint64 started) const
{
    // Callers read the epoch before their first suspension and call this after a co_await, before
    // they touch the pool. Otherwise the results of a signed-out account could land in a list that
    // has just been emptied.
    if (started != epoch)
        throw SubscribeCancelledException();
}

// ---- Discovery

void SubscribeUrlPool::discoverInBackground()
{
    // No one awaits this task, so its failures end in the log. The captured pointer keeps the pool
    // alive while it runs.
    launch(QStringLiteral("subscribe_url_pool"), [self = shared_from_this()]() -> Task<void> {
        try {
            co_await self->discover();
        } catch (const SubscribeCancelledException &) {
            // Cleared meanwhile: nothing of it counts any more.
        } catch (const std::exception &e) {
            poolLogger.error(QStringLiteral("discover 失败"), QString::fromUtf8(e.what()));
        }
    });
}

Task<void> SubscribeUrlPool::discover()
{
    const auto self = shared_from_this();
    // Later callers share the running discovery and its outcome, an exception included.
    if (discoverInFlight) {
        poolLogger.info(QStringLiteral("discover 正在进行，等待复用结果"));
        (void)co_await Completion::wait(discoverInFlight);
        co_return;
    }
    auto completion = std::make_shared<Completion>();
    // The slot is filled before the launch. A discovery that ended at once would otherwise find no
    // slot to free, and the finished completion stored afterwards would block any new one.
    discoverInFlight = completion;
    launch(QStringLiteral("subscribe_url_pool"),
           [self, completion, started = epoch]() -> Task<void> { return self->doDiscover(completion, started); });
    (void)co_await Completion::wait(completion);
}

Task<void> SubscribeUrlPool::doDiscover(std::shared_ptr<Completion> completion, quint64 started)
{
    const auto self = shared_from_this();
    // Counts running discoveries on every way out, exceptions included. There can be more than
    // one, since clearAll frees the slot while an older one is still finishing. It must stay
    // declared after self, so that it is destroyed while the pool still exists.
    struct Running {
        explicit Running(int &count) : count(count) { ++count; }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
        ~Running() { --count; }
        int &count;
    } counted(discoveriesRunning);
    try {
        poolLogger.info(QStringLiteral("🔍 开始 discover (最多 8 次)"));
        QStringList found;
        int repeats = 0;
        int empties = 0;
        int failures = 0;
        for (int n = 1; n <= maxDiscoverCalls; ++n) {
            bool stop = false;
            try {
                const QString answer = co_await api->getSubscribeUrl();
                throwIfCleared(started);
                // An empty answer ends the search at once; whether it also empties the pool is
                // decided after the loop.
                if (answer.trimmed().isEmpty()) {
                    ++empties;
                    poolLogger.info(QStringLiteral("  服务端返回空 subscribeUrl, 停止 discover"));
                    stop = true;
                } else {
                    const QString url = SubscriptionUrlHelper::ensureScheme(answer);
                    // The search ends after a run of repeats that depends on how many URLs are
                    // known: 3 for up to three URLs, 4 for four, 5 from five on. With a single URL
                    // the first call finds it and calls 2 to 4 repeat it, so the fourth is the
                    // last. A new URL starts the run again; a failed call leaves it as it is.
                    if (!found.contains(url)) {
                        found << url;
                        poolLogger.info(QStringLiteral("  [+] 第 ") + QString::number(n) +
                                        QStringLiteral(" 次：发现新 URL ") + maskUrl(url));
                        repeats = 0;
                    } else if (++repeats >= std::clamp(int(found.size()), 3, 5)) {
                        poolLogger.info(QStringLiteral("  连续 ") + QString::number(repeats) +
                                        QStringLiteral(" 次重复，停止 discover"));
                        stop = true;
                    }
                }
            } catch (const SubscribeCancelledException &) {
                // Must get past the handler below, which would count it as one more failed call
                // and go on asking.
                throw;
            } catch (...) {
                // An error that arrives after the pool was cleared counts as a cancellation, not
                // as a failed call.
                throwIfCleared(started);
                ++failures;
                poolLogger.warning(QStringLiteral("  discover 单次失败（不致命）: ") +
                                   poolErrorText(std::current_exception()));
            }
            if (stop)
                break;
            co_await sleepFor(discoverPause);
            throwIfCleared(started);
        }
        if (found.isEmpty()) {
            // The pool is emptied only when the panel said so and no call failed. One failure
            // followed by an empty answer leaves empties at 1 and failures at 1, which is too
            // doubtful, so the old URLs stay.
            if (empties > 0 && failures == 0) {
                poolLogger.warning(
                    QStringLiteral("🗑️ 服务端确认无订阅 URL（旧 URL 已失效）, 清空池"));
                pool.clear();
                discoveredAt = Clock::instance().now();
                persist();
            } else {
                poolLogger.warning(QStringLiteral("discover 未找到任何 URL（疑似网络问题），保留当前池"));
            }
        } else {
            // Known URLs that were found again keep their order, which holds what promotion and
            // demotion have learned; new ones follow and the rest drop out. A pool of A, B, C and
            // the finds D, C, A give A, C, D.
            QStringList next;
            for (const QString &url : pool)
                if (found.contains(url))
                    next << url;
            for (const QString &url : found)
                if (!next.contains(url))
                    next << url;
            pool = next;
            discoveredAt = Clock::instance().now();
            persist();
            poolLogger.info(QStringLiteral("✅ discover 完成: ") + QString::number(pool.size()) +
                            QStringLiteral(" 个 URL"));
        }
        // The slot may already belong to a newer discovery after clearAll, so only its own entry
        // is removed. This comes before succeed, so a woken caller that asks again starts a new
        // discovery.
        if (discoverInFlight == completion)
            discoverInFlight.reset();
        completion->succeed(std::nullopt);
    } catch (...) {
        if (discoverInFlight == completion)
            discoverInFlight.reset();
        completion->fail(std::current_exception());
    }
}

// ---- Candidates, promotion, demotion

QStringList SubscribeUrlPool::candidates() const
{
    if (pool.isEmpty())
        return {};
    // Without a provider, or with no reachable origin, there are no mirrors and the pool is used
    // alone.
    const QStringList origins = reachableOrigins ? reachableOrigins() : QStringList{};
    if (origins.isEmpty())
        return pool;
    // Mirrors are collected in pool order, without duplicates, up to maxMirrors in total. They
    // never enter the pool itself, so promoting or demoting one changes nothing.
    QStringList mirrors;
    for (const QString &url : pool) {
        for (const QString &mirror : SubscriptionUrlHelper::mirrorOnOrigins(url, origins)) {
            if (mirrors.size() >= maxMirrors)
                break;
            if (!pool.contains(mirror) && !mirrors.contains(mirror))
                mirrors << mirror;
        }
        // The break above leaves only the inner loop; this one ends the walk over the pool.
        if (mirrors.size() >= maxMirrors)
            break;
    }
    if (mirrors.isEmpty())
        return pool;
    poolLogger.info(QStringLiteral("🪞 追加 ") + QString::number(mirrors.size()) +
                    QStringLiteral(" 条镜像候选 (把订阅 token 拼到已实测可达的面板站点上)"));
    // The pool's own URLs come first, so the head start in a race goes to its best one.
    return pool + mirrors;
}

void SubscribeUrlPool::promote(const QString &url)
{
    // A mirror is not in the list, so its win leaves the order as it was.
    const auto at = pool.indexOf(url);
    if (at < 0)
        return;
    pool.move(at, 0);
    persist();
}

void SubscribeUrlPool::demote(const QString &url)
{
    // With a single URL there is nowhere to move it. Otherwise it goes to the end: A, B, C with A
    // demoted becomes B, C, A. A failed URL is kept, because the failure may pass.
    const auto at = pool.indexOf(url);
    if (pool.size() <= 1 || at < 0)
        return;
    pool.move(at, pool.size() - 1);
    persist();
}

void SubscribeUrlPool::reportContentInvalid(const QString &url)
{
    poolLogger.warning(QStringLiteral("URL 报告内容无效 (上层校验失败): ") + maskUrl(url));
    demote(url);
}

void SubscribeUrlPool::adoptSubscription(const QString &url)
{
    if (url.isEmpty())
        return;
    // A different token on any known URL means another subscription, and then the whole list is
    // replaced. If the URL shows no token, nothing can be compared and it is added to the list
    // like one with the same token.
    const auto token = SubscriptionUrlHelper::extractTokenFromUrl(url);
    bool tokenChanged = false;
    if (token) {
        for (const QString &known : pool) {
            const auto other = SubscriptionUrlHelper::extractTokenFromUrl(known);
            if (other && *other != *token) {
                tokenChanged = true;
                break;
            }
        }
    }
    if (!pool.isEmpty() && !tokenChanged) {
        // Added at the end, so it does not displace a URL that has already won. This method does
        // not write to the preferences; the next persist takes the change along.
        if (!pool.contains(url))
            pool << url;
        return;
    }
    // Forgetting the discovery time makes the list stale, so the next download looks for the other
    // URLs of the new subscription.
    pool = QStringList{url};
    discoveredAt.reset();
}

void SubscribeUrlPool::retire()
{
    // Stops the running work and later writes but, unlike clearAll, leaves the list and its stored
    // copy in place. The epoch goes up before the cancellations, so whatever they wake already
    // sees the new one.
    ++epoch;
    retired = true;
    for (const auto &weak : std::exchange(running, {}))
        if (const auto token = weak.lock())
            token->cancel();
}

Task<void> SubscribeUrlPool::clearAll()
{
    isClearing = true;
    // Promotion and demotion write synchronously, so no write of theirs is still pending here; downloads still
    // running are stopped, and whatever they bring back is dropped by the epoch check.
    ++epoch;
    for (const auto &weak : std::exchange(running, {}))
        if (const auto token = weak.lock())
            token->cancel();
    pool.clear();
    discoveredAt.reset();
    // Frees the slots so that new callers start afresh instead of joining work for the cleared
    // account. Those already waiting hold the completions themselves.
    discoverInFlight.reset();
    raceInFlight.reset();
    if (prefs)
        prefs->remove(QString::fromLatin1(prefsKey));
    isClearing = false;
    poolLogger.info(QStringLiteral("[Pool] 已清空（logout 触发）"));
    co_return;
}

// ---- One candidate

std::optional<SubscriptionSocksProxy> SubscribeUrlPool::parseSocks5(const QString &url)
{
    // The one SOCKS5 parser of the client, so the fall-back means here what it means to the panel SDK and to
    // racing; only the port must be written out.
    const auto parsed = parseSocks5UrlWithPort(url);
    const auto port = parsed ? parsed->portNumber() : std::nullopt;
    // A blank host or a missing port gives nullopt, which attemptDownload answers with a direct
    // connection.
    if (!parsed || parsed->host.trimmed().isEmpty() || !port)
        return std::nullopt;
    return SubscriptionSocksProxy{parsed->host, *port, parsed->username, parsed->password};
}

bool SubscribeUrlPool::isValidYaml(const QString &content)
{
    // A cheap test, not a parse: at least 100 characters and one of the two keys anywhere in the
    // text. It is meant to turn away error pages and undecrypted bodies before they win a race.
    return content.size() >= 100 &&
           (content.contains(QLatin1String("proxies:")) || content.contains(QLatin1String("proxy-providers:")));
}

QString SubscribeUrlPool::diagnoseInvalidContent(const QString &text, const QString &flag)
{
    // The texts say "bytes": the response is measured as it came over the wire (the text is its UTF-8), not in
    // characters, which a body in Chinese would undercount threefold.
    const qint64 n = text.toUtf8().size();
    // The first match wins, so the order matters: an HTML page of 30 bytes is reported as too
    // short, not as HTML.
    if (text.isEmpty())
        return localized(&AppLocalizations::subRespEmpty, QStringLiteral("Subscription response is empty (0 bytes)."));
    if (n < 40)
        return localizedCount(&AppLocalizations::subRespTooShort, n,
                              QStringLiteral("Subscription response too short (%1 bytes)."));
    const QString trimmed = text.trimmed();
    if (trimmed.toLower().startsWith(u'<'))
        return localizedCount(&AppLocalizations::subRespHtml, n,
                              QStringLiteral("Subscription response is an HTML page (%1 bytes)."));
    // Prepared here because two of the base64 outcomes below use it.
    const QString generic = localized(&AppLocalizations::subRespBase64Generic,
                                      QStringLiteral("Subscription response is generic base64, not Clash yaml."));
    if (SubscriptionUrlHelper::isBase64Text(trimmed)) {
        // The flag this request carried, not a fixed "vesk": in the alternate source mode the client asks with the
        // remote configuration's flag or "meta", and naming another one would send the provider looking in vain.
        if (SubscriptionUrlHelper::looksLikeShareLinkList(trimmed))
            return generic + QStringLiteral(" (客户端 flag = ") + flag + QStringLiteral(")");
        if (SubscriptionUrlHelper::looksVeskEncrypted(trimmed))
            return localized(&AppLocalizations::subDecryptKeyMismatch,
                             QStringLiteral("Subscription decryption failed (key mismatch)."));
        return generic;
    }
    // Without a colon the text cannot hold the keys of a configuration, so the check for its
    // sections is skipped.
    if (!trimmed.contains(u':'))
        return localizedCount(&AppLocalizations::subNotValidConfig, n,
                              QStringLiteral("Subscription did not return a valid Clash config (%1 bytes)."));
    if (trimmed.contains(QLatin1String("rules:")) || trimmed.contains(QLatin1String("proxy-groups:")))
        return localizedCount(&AppLocalizations::subYamlNoProxies, n,
                              QStringLiteral("Subscription content looks like yaml but has no proxies (%1 bytes)."));
    return localizedCount(&AppLocalizations::subNotValidConfig, n,
                          QStringLiteral("Subscription did not return a valid Clash config (%1 bytes)."));
}

bool SubscribeUrlPool::isTransportError(std::exception_ptr error)
{
    // Decides whether downloadOne may try again through the proxy.
    return isTransportFailure(error, {.httpClientServerSide = true});
}

std::optional<QString> SubscribeUrlPool::filenameFromDisposition(const QString &header)
{
    // Matches this spelling only; the extended "filename*=" form does not contain it and is passed
    // over. For attachment; filename="a/b.yaml" the value is a/b.yaml and the result b.yaml.
    const QString key = QStringLiteral("filename=");
    const auto at = header.indexOf(key);
    if (at < 0)
        return std::nullopt;
    qsizetype start = at + key.size();
    if (start < header.size() && header[start] == u'"')
        ++start;
    // The value ends at a quote, a semicolon or a line break, so an unquoted name may contain
    // blanks.
    qsizetype end = start;
    while (end < header.size() && header[end] != u'"' && header[end] != u';' && header[end] != u'\n' &&
           header[end] != u'\r')
        ++end;
    QString name = header.mid(start, end - start).trimmed();
    // The panel names the profile; it never chooses where anything is written.
    const auto slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1).trimmed();
    name.remove(QChar(0));
    // What is left can be empty or a directory reference, for instance from "x/..", and neither
    // names a profile.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

Task<SubscribeDownloadResult> SubscribeUrlPool::downloadOne(QString url, std::shared_ptr<CancelToken> token,
                                                            std::optional<QString> socksFallbackUrl)
{
    const auto self = shared_from_this();
    // Kept outside the handler, because the second attempt is a co_await and cannot stand in a
    // catch block.
    std::exception_ptr failure;
    try {
        co_return co_await attemptDownload(url, token, std::nullopt, directTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // The proxy is tried once, and only for a transport failure with a fallback given and the
    // download still wanted. Anything else is passed on at once.
    if (token->isCancelled() || !socksFallbackUrl || socksFallbackUrl->isEmpty() || !isTransportError(failure))
        std::rethrow_exception(failure);
    // For the log only: the first word of the message without its colon, so "TimeoutException: no
    // answer" gives TimeoutException. Exceptions of other types stay "Exception".
    QString typeName = QStringLiteral("Exception");
    try {
        std::rethrow_exception(failure);
    } catch (const NamedException &e) {
        typeName = QString::fromUtf8(e.what()).section(u' ', 0, 0).remove(u':');
    } catch (...) {
    }
    poolLogger.info(QStringLiteral("🛡 直连失败 (") + typeName + QStringLiteral(")，切兜底代理重试: ") +
                    maskUrl(url));
    co_return co_await attemptDownload(url, token, socksFallbackUrl, proxiedTimeout);
}

Task<SubscribeDownloadResult> SubscribeUrlPool::attemptDownload(QString url, std::shared_ptr<CancelToken> token,
                                                                std::optional<QString> socksFallbackUrl,
                                                                std::chrono::milliseconds timeout)
{
    const auto self = shared_from_this();
    // The monotonic clock keeps the measured time right when the system time is changed during the
    // download.
    const qint64 started = Clock::instance().monotonicMs();
    if (token->isCancelled())
        throw SubscribeCancelledException();
    SubscriptionFetchRequest request;
    request.timeout = timeout;
    request.cancel = token;
    request.userAgent = UserAgentConfig::get(UserAgentScenario::subscription);
    if (socksFallbackUrl) {
        const auto proxy = parseSocks5(*socksFallbackUrl);
        // A proxy URL that cannot be parsed does not end the attempt: it goes out directly, with
        // the timeout the caller chose for the proxy.
        if (!proxy) {
            poolLogger.warning(QStringLiteral("🛡 SOCKS5 URL 解析失败，回退直连: ") +
                               maskUrl(*socksFallbackUrl));
        } else {
            request.proxy = proxy;
            poolLogger.info(QStringLiteral("🛡 走 SOCKS5 兜底: ") + maskDomain(proxy->host) + u':' +
                            QString::number(proxy->port));
        }
    }
    request.url = SubscriptionUrlHelper::ensureVeskFlagAndWrap(url);
    // Read back from the finished request, so a diagnosis names the flag that was really sent.
    const QString flag = flagOf(request.url);
    // The list holds weak pointers, so it does not prolong a download's life; expired ones are
    // dropped here, which keeps it from growing. It is how clearAll and retire reach the running
    // downloads.
    running.removeIf([](const std::weak_ptr<CancelToken> &weak) { return weak.expired(); });
    running << std::weak_ptr<CancelToken>(token);
    SubscriptionFetchResponse response;
    try {
        response = co_await fetch(request);
    } catch (...) {
        // Whatever error the fetch reports for a cancelled request, callers see one exception type
        // and can tell it from a failure of the URL.
        if (token->isCancelled())
            throw SubscribeCancelledException();
        throw;
    }
    if (response.statusCode < 200 || response.statusCode > 399)
        throw HttpClientException(HttpClientException::Kind::badResponse,
                                  QStringLiteral("HTTP ") + QString::number(response.statusCode), response.statusCode);
    // The answer may have been complete before the cancellation took effect; it is dropped all the
    // same.
    if (token->isCancelled())
        throw SubscribeCancelledException();
    const auto text = strictUtf8(response.bytes);
    if (!text)
        throw FormatException(QStringLiteral("Unexpected extension byte (the body is not UTF-8)"));
    // The answer as it came (status, bytes, headers), completed with what is read from it.
    SubscribeDownloadResult result = std::move(response);
    // The URL as it stands in the candidate list, not the flagged request URL, so that a later
    // demotion can find it in the pool.
    result.url = url;
    result.content = SubscriptionUrlHelper::tryDecryptIfVesk(*text);
    // The decrypted content is tested, but the diagnosis looks at the text as received, since only
    // that shows whether it was HTML, share links or a body that did not decrypt.
    if (!isValidYaml(result.content))
        throw std::runtime_error(diagnoseInvalidContent(*text, flag).toStdString());
    if (const auto disposition = result.header("content-disposition"))
        result.fileName = filenameFromDisposition(QString::fromUtf8(*disposition));
    if (const auto info = readSubscriptionUserinfoIo(result.headers))
        result.subscriptionInfo = models::SubscriptionInfo::formHString(*info);
    // Covers this attempt alone; time lost on a failed direct attempt before a proxied one is not
    // included.
    result.elapsedMs = Clock::instance().monotonicMs() - started;
    co_return result;
}

// ---- Race

Task<SubscribeDownloadResult> SubscribeUrlPool::raceDownload(std::optional<QString> socksFallbackUrl)
{
    const auto self = shared_from_this();
    // A caller that joins gets the running race's result, and its own fallback proxy is not used.
    if (raceInFlight) {
        poolLogger.info(QStringLiteral("已有竞速在进行，复用结果"));
        co_return *co_await Completion::wait(raceInFlight);
    }
    // A stale list is still raced at once and the refresh serves later downloads. If the list is
    // empty, runRace needs a discovery too and shares this one.
    if (isStale()) {
        poolLogger.info(QStringLiteral("🔍 Pool 陈旧 (>1d), 后台 re-discover"));
        discoverInBackground();
    }
    auto completion = std::make_shared<Completion>();
    raceInFlight = completion;
    const quint64 started = epoch;
    launch(QStringLiteral("subscribe_url_pool"), [self, completion, socksFallbackUrl, started]() -> Task<void> {
        try {
            completion->succeed(co_await self->runRace(socksFallbackUrl, started));
        } catch (...) {
            completion->fail(std::current_exception());
        }
        // The waiters are resumed from the event loop, so the slot is free again before they run.
        // After clearAll it may hold a newer race, which must be left alone.
        if (self->raceInFlight == completion)
            self->raceInFlight.reset();
    });
    co_return *co_await Completion::wait(completion);
}

Task<SubscribeDownloadResult> SubscribeUrlPool::runRace(std::optional<QString> socksFallbackUrl, quint64 started)
{
    if (pool.isEmpty()) {
        poolLogger.info(QStringLiteral("Pool 为空，先做一次 discover"));
        co_await discover();
        throwIfCleared(started);
        if (pool.isEmpty())
            throw std::runtime_error("未发现任何订阅 URL");
    }
    auto race = std::make_shared<Race>();
    race->pool = shared_from_this();
    race->completion = std::make_shared<Completion>();
    race->candidates = candidates();
    race->fallback = socksFallbackUrl;
    // Set to the full number before anything is launched, so an early failure cannot bring it to
    // zero too soon.
    race->outstanding = int(race->candidates.size());
    race->epoch = started;
    for (int i = 0; i < race->candidates.size(); ++i)
        race->tokens << std::make_shared<CancelToken>();
    poolLogger.info(QStringLiteral("🏁 开始竞速下载: ") + QString::number(race->candidates.size()) +
                    QStringLiteral(" 个 URL(错峰)"));
    // Only the best candidate starts now. The others follow after raceStagger or as soon as it
    // fails, so a quick first URL spares the other requests.
    launch(QStringLiteral("subscribe_url_pool"), runCandidate(race, 0));
    // The timer is part of the race, so a strong pointer in its callback would keep the race alive
    // through itself. As long as the race exists it also holds the pool, which makes the captured
    // this valid.
    if (race->candidates.size() > 1)
        race->stagger.start(raceStagger, [this, weak = std::weak_ptr<Race>(race)] {
            if (const auto alive = weak.lock())
                launchOthers(alive);
        });
    std::optional<SubscribeDownloadResult> outcome;
    try {
        outcome = co_await Completion::wait(race->completion);
    } catch (...) {
        // Once the pool has been cleared, that outranks whatever error the race ended with.
        throwIfCleared(started);
        throw;
    }
    // A win that comes in after a clear belongs to the old subscription and is discarded.
    throwIfCleared(started);
    co_return *outcome;
}

void SubscribeUrlPool::launchOthers(const std::shared_ptr<Race> &race)
{
    // Both the timer and the failure of the first candidate lead here; the flag lets only the
    // first of them launch the rest.
    if (race->othersLaunched || race->ended || race->epoch != epoch)
        return;
    race->othersLaunched = true;
    race->stagger.stop();
    for (int i = 1; i < race->candidates.size(); ++i)
        launch(QStringLiteral("subscribe_url_pool"), runCandidate(race, i));
}

Task<void> SubscribeUrlPool::runCandidate(std::shared_ptr<Race> race, int index)
{
    const QString url = race->candidates[index];
    try {
        const SubscribeDownloadResult result = co_await downloadOne(url, race->tokens[index], race->fallback);
        if (race->ended)
            co_return;
        poolLogger.info(QStringLiteral("🥇 竞速胜出: ") + maskUrl(url) + QStringLiteral(" (") +
                        QString::number(result.elapsedMs) + QStringLiteral("ms)"));
        // Set before the others are cancelled, so that their cancellations are not counted as
        // failures of this race.
        race->ended = true;
        race->stagger.stop();
        for (int i = 0; i < race->tokens.size(); ++i)
            if (i != index)
                race->tokens[i]->cancel();
        race->completion->succeed(result);
        // The result is delivered in any case, but a list that was cleared meanwhile must not be
        // reordered or stored.
        if (race->epoch == epoch)
            promote(url);
    } catch (...) {
        const auto failure = std::current_exception();
        if (race->ended)
            co_return;
        if (race->epoch != epoch) {
            // The pool was cleared or retired: the race ends here, nothing more is launched.
            race->ended = true;
            race->stagger.stop();
            race->completion->fail(std::make_exception_ptr(SubscribeCancelledException()));
            co_return;
        }
        const QString text = poolErrorText(failure);
        race->failures << qMakePair(url, text);
        poolLogger.warning(QStringLiteral("  竞速失败 ") + maskUrl(url) + QStringLiteral(": ") + text);
        // There is no point in waiting for the timer once the head start is lost.
        if (index == 0)
            launchOthers(race);
        // The last failure ends the race. With three candidates the count goes 2, 1, 0, and only
        // the third one gets past this line and reports all the reasons.
        if (--race->outstanding > 0)
            co_return;
        QStringList lines;
        for (const auto &[failedUrl, reason] : race->failures)
            lines << QStringLiteral("  - ") + maskUrl(failedUrl) + QStringLiteral(": ") + reason;
        poolLogger.error(QStringLiteral("🚫 所有 URL 竞速失败:\n") + lines.join(u'\n'));
        race->ended = true;
        race->stagger.stop();
        race->completion->fail(std::make_exception_ptr(
            std::runtime_error((QStringLiteral("所有订阅源均不可达 (尝试 ") + QString::number(race->failures.size()) +
                                QStringLiteral(" 个)\n") + lines.join(u'\n'))
                                   .toStdString())));
    }
}

// ---- Serial download

Task<SubscribeDownloadResult> SubscribeUrlPool::serialPass(const QStringList &list, QStringList &tried,
                                                           const QStringList &excluded,
                                                           const std::optional<QString> &fallback, quint64 started)
{
    // The lists are references held across suspensions, so the caller must await the pass in the
    // expression that creates them. The list walked is a snapshot: reordering the pool below does
    // not disturb the loop.
    std::optional<QString> lastFailure;
    for (const QString &candidate : list) {
        if (excluded.contains(candidate))
            continue;
        // Noted before the download, so the caller knows after a failed pass which URLs have had
        // their turn.
        tried << candidate;
        poolLogger.info(QStringLiteral("顺序尝试: ") + maskUrl(candidate));
        try {
            SubscribeDownloadResult result = co_await downloadOne(candidate, std::make_shared<CancelToken>(), fallback);
            throwIfCleared(started);
            promote(candidate);
            co_return result;
        } catch (const SubscribeCancelledException &) {
            // If the pool was cleared, this throws and ends the pass. Otherwise the cancellation
            // concerned this one download and counts as its failure.
            throwIfCleared(started);
            lastFailure = QStringLiteral("CancelledException");
        } catch (...) {
            throwIfCleared(started);
            lastFailure = poolErrorText(std::current_exception());
        }
        poolLogger.warning(QStringLiteral("  失败: ") + *lastFailure + QStringLiteral("，降级到下一个"));
        // With A, B, C, where A and B fail and C works, the order goes B, C, A, then C, A, B, so
        // the next download starts with the one that worked.
        demote(candidate);
    }
    throw std::runtime_error(
        (QStringLiteral("所有订阅源均不可达: ") + lastFailure.value_or(QStringLiteral("没有可尝试的 URL")))
            .toStdString());
}

Task<SubscribeDownloadResult> SubscribeUrlPool::serialDownload(std::optional<QString> socksFallbackUrl)
{
    const auto self = shared_from_this();
    const quint64 started = epoch;
    // Unlike the race, a stale list is refreshed before the download starts, so this caller waits
    // for the discovery.
    if (pool.isEmpty() || isStale()) {
        poolLogger.info(QStringLiteral("🔍 Pool ") + (pool.isEmpty() ? QStringLiteral("空") : QStringLiteral("陈旧")) +
                        QStringLiteral(", 同步 discover"));
        co_await discover();
        throwIfCleared(started);
        if (pool.isEmpty())
            throw std::runtime_error("未发现任何订阅 URL");
    }
    QStringList tried;
    std::exception_ptr firstFailure;
    try {
        co_return co_await serialPass(candidates(), tried, {}, socksFallbackUrl, started);
    } catch (const SubscribeCancelledException &) {
        // A cleared pool must not lead to another discovery.
        throw;
    } catch (...) {
        firstFailure = std::current_exception();
    }
    poolLogger.warning(QStringLiteral("当前 pool 全失败, 强制 re-discover 寻找新 URL"));
    co_await discover();
    throwIfCleared(started);
    // Only URLs of the pool count as new, not mirrors. Without a new one a second pass would
    // repeat the same failures, so the first pass's error is returned.
    int fresh = 0;
    for (const QString &url : pool)
        if (!tried.contains(url))
            ++fresh;
    if (fresh == 0) {
        poolLogger.warning(QStringLiteral("re-discover 未发现任何新 URL, 不再重试"));
        std::rethrow_exception(firstFailure);
    }
    poolLogger.info(QStringLiteral("re-discover 发现 ") + QString::number(fresh) +
                    QStringLiteral(" 个新 URL, 只重试新增"));
    // A fixed copy, because serialPass appends to tried while it reads the excluded list. The
    // candidates are built anew, so mirrors of the new URLs get their turn as well.
    const QStringList excluded = tried;
    co_return co_await serialPass(candidates(), tried, excluded, socksFallbackUrl, started);
}

} // namespace vesk::account
