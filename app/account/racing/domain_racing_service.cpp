/*
 * Finds out which of several server addresses answer, and how fast, by sending each a small GET
 * directly or through a SOCKS5 proxy. `probe` does one request and reports the reply head or an
 * error; `testSingleDomain` prepares its URL, roots and proxy and turns the outcome into a result.
 * The two race methods launch many such tests at once and share their state through a shared
 * pointer, because tests may go on after the caller has its answer. One race stops at the first
 * success and cancels the rest; the other returns early and passes the full list to a callback
 * later.
 */
#include "account/racing/domain_racing_service.h"

#include "account/config/board_config.h"
#include "account/features/subscription/utils/socks_proxy_address.h"
#include "account/services/user_agent_config.h"
#include "common/socks5_url.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/frame_scope.h"
#include "runtime/launch.h"
#include "state/http_overrides.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>

namespace vesk::account {

namespace {

const FileLogger racingLogger(QStringLiteral("domain_racing_service"));
const QString racingTag = QStringLiteral("[域名竞速] ");

// Runs from the start of the request until it has been sent, so name lookup, connecting and the
// TLS handshake share these 8 s. The error text in `probe` repeats the number and must change with
// it.
constexpr qint64 connectTimeoutMs = 8000;
constexpr qint64 responseTimeoutMs = 10000;

// No value in `cached` means nothing has been loaded yet; an empty list means a load was tried and
// failed, and is not tried again until the path is set anew.
struct TrustState {
    QString caPath;
    std::optional<QList<QSslCertificate>> cached;
};

TrustState &trust()
{
    static TrustState s;
    return s;
}

// Proxy URLs may carry a user name and password: logs and summaries name them masked.
QString label(bool viaProxy, const std::optional<QString> &proxyUrl)
{
    // A test marked as proxied but without a URL is named direct, which matches
    // `testSingleDomain`: it sets up a proxy only when both are present.
    return viaProxy && proxyUrl ? QStringLiteral("代理: ") + maskUrl(*proxyUrl) : QStringLiteral("直连");
}

QString withoutScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    return QString(text).remove(scheme);
}

// An event that fires once and wakes every coroutine waiting for it.
class OneShot {
public:
    bool fired() const { return done; }
    void fire()
    {
        if (done)
            return;
        // The flag is set before anyone is resumed, so a woken coroutine that waits again does not
        // suspend. The list is moved out first, and the loop touches no member afterwards, because
        // a resumed coroutine runs right here and may release the owner of this event.
        done = true;
        for (const auto h : std::exchange(waiters, {}))
            h.resume();
    }
    // Waiting on an event that has already fired continues at once, so it does not matter whether
    // `fire` or `wait` comes first. The awaiter keeps a bare pointer: the event must outlive the
    // wait.
    auto wait()
    {
        struct Awaiter {
            OneShot *event;
            bool await_ready() const noexcept { return event->done; }
            void await_suspend(std::coroutine_handle<> h) { event->waiters.append(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool done = false;
    QList<std::coroutine_handle<>> waiters;
};

// The reply head of one GET, or why there is none.
struct Probe {
    std::optional<int> status;
    QString error;
    // Set for the response limit only. Running into the connect limit leaves it false and is
    // reported through `error`.
    bool timedOut = false;
};

// Sends one GET and suspends until the first of four things happens: a status arrives, the reply
// finishes without one, a time limit passes or the token is cancelled. The first outcome recorded
// stays; later ones are ignored. The parameters are taken by value so that they live in the
// coroutine frame across the suspension.
Task<Probe> probe(QString url, std::shared_ptr<CancelToken> token, std::optional<QNetworkProxy> proxy,
                  std::optional<QList<QSslCertificate>> roots)
{
    // Deleted later: the last reference may go while one of its replies is still emitting.
    const std::shared_ptr<QNetworkAccessManager> manager(new QNetworkAccessManager,
                                                         [](QNetworkAccessManager *m) { m->deleteLater(); });
    // Racing never follows the system or the client's proxy: direct, or the SOCKS5 proxy under test.
    manager->setProxy(proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
    // A redirect is an answer in itself: a 302 is reported as status 302, and the time measured
    // belongs to this host rather than to the target.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    applyInsecureTlsIfAllowed(manager.get());

    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("user-agent", UserAgentConfig::get(UserAgentScenario::subscriptionRacing).toUtf8());
    request.setRawHeader("accept", "*/*");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // These certificates replace the default roots for the request instead of adding to them. An
    // empty list, as `securityContext` returns when it has none, keeps the defaults.
    if (roots && !roots->isEmpty())
        tls.setCaCertificates(*roots);
    request.setSslConfiguration(tls);

    // The handlers below write into this frame: they die with it.
    FrameScope scope;
    QPointer<QNetworkReply> reply = manager->get(request);
    // The result and the event are shared, not plain locals, because the token keeps its close
    // action after this coroutine has ended. When a race is won later, that action still runs; it
    // finds an outcome recorded and returns.
    auto result = std::make_shared<Probe>();
    auto done = std::make_shared<OneShot>();
    // The waiting test resumes from the event loop, not from inside the reply's own signal.
    const auto finish = [done] { QTimer::singleShot(0, QCoreApplication::instance(), [done] { done->fire(); }); };
    // A reply is ended once, by deleting it, never aborted: Qt reports an error status (and a refused connection)
    // after the head, queued, and a reply aborted before that report arrives is failed a second time. A test that
    // gives up (time-out, cancelled token) records why and wakes itself; deleting the reply then closes it.
    const auto giveUp = [result, finish](QString why, bool response) {
        // Keeps the first outcome: a time-out or cancellation that comes after a status or an
        // error changes nothing.
        if (result->status || !result->error.isEmpty())
            return;
        result->timedOut = response;
        result->error = std::move(why);
        finish();
    };
    Timer &timer = scope.timer();
    timer.start(std::chrono::milliseconds(connectTimeoutMs),
                [giveUp] { giveUp(QStringLiteral("Connection timed out (8s)"), false); });
    // Once the request is out, the 10 s response limit takes over from the connect limit. A server
    // that connects slowly and then stays silent can therefore hold a test for up to about 18 s.
    QObject::connect(reply, &QNetworkReply::requestSent, scope.context(), [&timer, giveUp] {
        timer.start(std::chrono::milliseconds(responseTimeoutMs),
                    [giveUp] { giveUp(QStringLiteral("连接超时"), true); });
    });
    // The head is all a test needs: the body is never read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, result, finish] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The signal can come without an HTTP status, so validity is checked first. A status that
        // arrives after a give-up is dropped, which keeps a cancelled or timed-out test from
        // turning into a success.
        if (status.isValid() && !result->status && result->error.isEmpty()) {
            result->status = status.toInt();
            finish();
        }
    });
    // Covers replies that end without a head, such as a refused connection. If a status was
    // recorded before, the error is left out and the extra wake-up has no effect, since the event
    // fires once.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result, finish] {
        if (!result->status && result->error.isEmpty())
            result->error = reply->errorString();
        finish();
    });
    // A token cancelled already gives up at once.
    token->registerClient([giveUp] { giveUp(QStringLiteral("Operation canceled"), false); });
    co_await done->wait();
    timer.stop();
    if (reply)
        reply->deleteLater();
    co_return *result;
}

} // namespace

DomainTestResult DomainTestResult::succeeded(QString domain, qint64 responseTime, std::optional<QString> proxyUrl,
                                             bool viaProxy)
{
    // The values are matched to the members by position, so this order must follow the declaration
    // of the struct.
    return {std::move(domain), true, responseTime, std::nullopt, viaProxy, std::move(proxyUrl)};
}

DomainTestResult DomainTestResult::failed(QString domain, QString error, qint64 responseTime,
                                          std::optional<QString> proxyUrl, bool viaProxy)
{
    return {std::move(domain), false, responseTime, std::move(error), viaProxy, std::move(proxyUrl)};
}

// Domain and proxy are masked here but the error text is printed as it is, so whoever builds a
// failed result must have masked or scrubbed it, as `testSingleDomain` does.
QString DomainTestResult::toString() const
{
    QString out = QStringLiteral("DomainTestResult(domain: ") + maskDomain(domain) +
                  (viaProxy ? QStringLiteral(" [代理: ") + maskUrl(proxyUrl.value_or(QString())) + u']'
                            : QStringLiteral(" [直连]")) +
                  QStringLiteral(", success: ") + (success ? QStringLiteral("true") : QStringLiteral("false"));
    if (!success && error)
        out += QStringLiteral(", error: ") + *error;
    return out + QStringLiteral(", responseTime: ") + QString::number(responseTime) + QStringLiteral("ms)");
}

QString DomainRacingResult::toString() const
{
    return QStringLiteral("DomainRacingResult(domain: ") + maskDomain(domain) +
           (viaProxy ? QStringLiteral(" [代理: ") + maskUrl(proxyUrl.value_or(QString())) + u']'
                     : QStringLiteral(" [直连]")) +
           QStringLiteral(", responseTime: ") + QString::number(responseTime) + QStringLiteral("ms)");
}

// Brings the configured prefix into a form that can be put between a host and a path: a slash in
// front and none at the end. "api/v2/" becomes "/api/v2", and a lone "/" becomes empty. An empty
// setting falls back to the default.
QString DomainRacingService::apiPrefix()
{
    QString prefix = QStringLiteral("/api/v1");
    if (const auto accessor = BoardConfig::installed())
        prefix = accessor->values().apiPrefix;
    if (prefix.isEmpty())
        prefix = QStringLiteral("/api/v1");
    if (!prefix.startsWith(u'/'))
        prefix.prepend(u'/');
    if (prefix.endsWith(u'/'))
        prefix.chop(1);
    return prefix;
}

// An entry that names its scheme keeps it, plain http included. The comparison is case-sensitive.
QString DomainRacingService::convertToHttpsUrl(const QString &entry)
{
    if (entry.startsWith(QLatin1String("https://")) || entry.startsWith(QLatin1String("http://")))
        return entry;
    return QStringLiteral("https://") + entry;
}

bool DomainRacingService::isIpWithPort(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[?[0-9a-fA-F:]+\]?):\d+$)"));
    return pattern.match(text).hasMatch();
}

QString DomainRacingService::buildTestUrl(const QString &entry)
{
    QString url = convertToHttpsUrl(entry);
    racingLogger.debug(
        racingTag +
        (isIpWithPort(withoutScheme(url)) ? QStringLiteral("IP+端口测试: ") : QStringLiteral("域名测试: ")) +
        maskUrl(url));
    if (url.endsWith(u'/'))
        url.chop(1);
    return url + apiPrefix() + QStringLiteral("/guest/comm/config");
}

void DomainRacingService::setCaCertificatePath(const QString &path)
{
    trust().caPath = path;
    // Dropping the cache makes the next call of `securityContext` read the new file; otherwise the
    // old certificates would stay in use.
    trust().cached.reset();
}

// Loads the PEM certificates on first use and answers from the cache afterwards. An empty list
// means that there are no custom roots, and `probe` then keeps the default ones.
QList<QSslCertificate> DomainRacingService::securityContext()
{
    auto &t = trust();
    if (t.cached)
        return *t.cached;
    if (t.caPath.isEmpty()) {
        racingLogger.info(racingTag + QStringLiteral("未配置CA证书路径，跳过证书加载"));
        return {};
    }
    racingLogger.info(racingTag + QStringLiteral("加载自定义CA证书: ") + t.caPath);
    QFile file(t.caPath);
    QList<QSslCertificate> certificates;
    if (file.open(QIODevice::ReadOnly))
        certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        // An open file at this point means it was read but held no certificate; otherwise opening
        // failed and the file's own error is logged.
        racingLogger.error(racingTag + QStringLiteral("CA证书加载失败"),
                           file.isOpen() ? QStringLiteral("no certificate in the file") : file.errorString());
        t.cached = QList<QSslCertificate>{};
        return {};
    }
    t.cached = certificates;
    racingLogger.info(racingTag + QStringLiteral("CA证书加载成功"));
    return certificates;
}

// Runs one test and reports failures as results: a standard exception is turned into a failed
// result too, so the races can count it like any other. `number` serves the log only.
Task<DomainTestResult> DomainRacingService::testSingleDomain(QString entry, std::shared_ptr<CancelToken> token,
                                                             int number, bool viaProxy, std::optional<QString> proxyUrl)
{
    // A monotonic clock keeps the measured time right when the system time is changed during a
    // test. The start lies before the proxy lookup, so that lookup counts towards the response
    // time.
    const qint64 started = Clock::instance().monotonicMs();
    const auto elapsed = [started] { return Clock::instance().monotonicMs() - started; };
    const QString name = QStringLiteral("#") + QString::number(number);
    const QString how = label(viaProxy, proxyUrl);
    const QString masked = maskUrl(entry);
    const QString bracket = QStringLiteral(" [") + how + u']';
    racingLogger.debug(racingTag + QStringLiteral("开始测试域名 ") + name + QStringLiteral(": ") + masked + bracket);
    try {
        const QString url = buildTestUrl(entry);
        racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" 测试URL: ") + maskUrl(url) +
                           bracket);

        std::optional<QList<QSslCertificate>> roots;
        if (!viaProxy && isIpWithPort(withoutScheme(convertToHttpsUrl(entry)).section(u'/', 0, 0))) {
            roots = securityContext();
            racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" 使用自定义CA证书") +
                               bracket);
        } else {
            racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" 使用默认HttpClient") +
                               bracket);
        }

        std::optional<QNetworkProxy> proxy;
        if (viaProxy && proxyUrl) {
            // Racing never assumes SOCKS5's usual port: an address without one is a format error of its own.
            const auto parsed = parseSocks5UrlWithPort(*proxyUrl);
            const auto port = parsed ? parsed->portNumber() : std::nullopt;
            if (!parsed || !port || parsed->host.isEmpty()) {
                // The strict parser rejected the URL but the tolerant one accepts it, so the port
                // is what is lacking. This picks the more exact error text.
                const bool noPort = !parsed && parseSocks5Url(*proxyUrl);
                const QString error =
                    (noPort ? QStringLiteral("代理配置格式错误，缺少端口号: ") : QStringLiteral("代理配置格式错误: ")) +
                    maskUrl(*proxyUrl);
                racingLogger.warning(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                                     QStringLiteral(") 测试失败: ") + error);
                co_return DomainTestResult::failed(entry, QStringLiteral("连接失败: ") + error, elapsed(), proxyUrl,
                                                   viaProxy);
            }
            // A name is looked up here, IPv4 first and within 3 s, as the subscription download does; a failed
            // lookup fails this test only.
            Task<QHostAddress> lookup = resolveSocksProxyHost(parsed->host);
            // Runs before `probe` starts its timers, so the 8 s connect limit does not include
            // this lookup.
            const QHostAddress address = co_await lookup;
            QNetworkProxy socks(QNetworkProxy::Socks5Proxy, address.toString(), *port,
                                parsed->username.value_or(QString()), parsed->password.value_or(QString()));
            // socks5h lets the proxy resolve names; plain socks5 resolves them here.
            auto capabilities = socks.capabilities();
            capabilities.setFlag(QNetworkProxy::HostNameLookupCapability, parsed->remoteDns);
            socks.setCapabilities(capabilities);
            proxy = socks;
            racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" 配置SOCKS5代理: ") +
                               maskDomain(parsed->host) + u':' + QString::number(*port));
        }

        const Probe result = co_await probe(url, token, proxy, roots);
        const qint64 ms = elapsed();
        if (result.status) {
            // The token can be cancelled after the head arrived but before this coroutine resumed.
            // The status is then already recorded and the cancellation left no trace in the
            // result, so it has to be asked for here.
            if (token->isCancelled()) {
                racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" 测试完成但已被取消"));
                co_return DomainTestResult::failed(entry, QStringLiteral("测试被取消"), ms, proxyUrl, viaProxy);
            }
            const int code = *result.status;
            // Reachable means that the server answered with anything below 500: 200, 302 and 404
            // count as success, while 500 and 503 do not.
            if (code >= 500) {
                racingLogger.info(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                                  QStringLiteral(") HTTP ") + QString::number(code) + QStringLiteral(",判不可达"));
                co_return DomainTestResult::failed(entry, QStringLiteral("HTTP ") + QString::number(code), ms, proxyUrl,
                                                   viaProxy);
            }
            racingLogger.info(racingTag + QStringLiteral("🏆 域名 ") + name + QStringLiteral(" (") + masked + u')' +
                              bracket + QStringLiteral(" 测试成功（HTTP ") + QString::number(code) +
                              QStringLiteral("），响应时间: ") + QString::number(ms) + QStringLiteral("ms"));
            co_return DomainTestResult::succeeded(entry, ms, proxyUrl, viaProxy);
        }
        if (result.timedOut) {
            racingLogger.info(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                              QStringLiteral(") 超时"));
            co_return DomainTestResult::failed(entry, QStringLiteral("连接超时"), ms, proxyUrl, viaProxy);
        }
        // Cancelling is checked ahead of the general error so that a test stopped by another's win
        // is logged at debug level as cancelled and not as a connection failure.
        if (token->isCancelled()) {
            racingLogger.debug(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                               QStringLiteral(") 被正常取消"));
            co_return DomainTestResult::failed(entry, QStringLiteral("测试被取消"), ms, proxyUrl, viaProxy);
        }
        // Qt's error texts may carry the host; the log gets them scrubbed.
        const QString error = scrubForLog(result.error);
        racingLogger.info(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                          QStringLiteral(") 测试失败: ") + error);
        co_return DomainTestResult::failed(entry, QStringLiteral("连接失败: ") + error, ms, proxyUrl, viaProxy);
    } catch (const std::exception &e) {
        const QString error = scrubForLog(QString::fromUtf8(e.what()));
        racingLogger.info(racingTag + QStringLiteral("域名 ") + name + QStringLiteral(" (") + masked +
                          QStringLiteral(") 测试失败: ") + error);
        co_return DomainTestResult::failed(entry, QStringLiteral("连接失败: ") + error, elapsed(), proxyUrl, viaProxy);
    }
}

// Tests each entry directly and through each accepted proxy, all at the same time, and returns the
// first success. The result is empty when there are no entries, when every test fails or when
// setting up the race throws.
Task<std::optional<DomainRacingResult>>
DomainRacingService::raceSelectFastestDomain(QStringList entries, bool returnHttpsUrl, QStringList proxyUrls)
{
    if (entries.isEmpty())
        co_return std::nullopt;
    try {
        QStringList proxies;
        for (const QString &p : proxyUrls) {
            // The tolerant parser is used here, so a SOCKS5 URL without a port stays in the race
            // and fails in its own tests with the format error.
            if (parseSocks5Url(p))
                proxies << p;
            else
                racingLogger.warning(racingTag + QStringLiteral("跳过非 SOCKS5 代理: ") + maskUrl(p));
        }
        // Three entries and two proxies make 3 * (2 + 1) = 9 tests.
        const int total = int(entries.size() * (proxies.size() + 1));
        racingLogger.info(
            racingTag + QStringLiteral("开始竞速测试 ") + QString::number(entries.size()) + QStringLiteral(" 个域名") +
            (proxies.isEmpty()
                 ? QString()
                 : QStringLiteral("（每个测试直连+") + QString::number(proxies.size()) + QStringLiteral("个代理）")) +
            QStringLiteral("，共 ") + QString::number(total) + QStringLiteral(" 个测试"));

        struct Race {
            OneShot done;
            std::optional<DomainRacingResult> winner;
            // Counts the tests that ended without winning. The winner is left out, so after a win
            // the count cannot reach `total`.
            int finished = 0;
            int total = 0;
            QStringList summary;
            std::vector<std::shared_ptr<CancelToken>> tokens;
        };
        auto race = std::make_shared<Race>();
        race->total = total;

        struct Test {
            QString entry;
            bool viaProxy;
            std::optional<QString> proxy;
        };
        std::vector<Test> tests;
        // The position in this list is the test's number and the index of its token. Entries a and
        // b with one proxy give 0: a direct, 1: a by proxy, 2: b direct, 3: b by proxy.
        for (const QString &entry : entries) {
            tests.push_back({entry, false, std::nullopt});
            for (const QString &p : proxies)
                tests.push_back({entry, true, p});
        }
        // The tokens must be complete before the first launch, because each test picks its own by
        // number and a winner walks through the whole list.
        for (size_t i = 0; i < tests.size(); ++i)
            race->tokens.push_back(std::make_shared<CancelToken>());

        for (size_t i = 0; i < tests.size(); ++i) {
            const Test t = tests[i];
            const int number = int(i);
            // The lambda captures nothing and takes its data as parameters. Parameters are kept in
            // the coroutine frame, whereas captures would stay in the lambda object, which is gone
            // at the end of this loop pass while the test is still running.
            auto run = [](std::shared_ptr<Race> r, Test test, int n) -> Task<void> {
                const QString bracket = QStringLiteral(" [") + label(test.viaProxy, test.proxy) + u']';
                const QString masked = maskUrl(test.entry);
                try {
                    const DomainTestResult result =
                        co_await testSingleDomain(test.entry, r->tokens[size_t(n)], n, test.viaProxy, test.proxy);
                    // A second success after the race is decided does not replace the winner; it
                    // is merely counted below.
                    if (result.success && !r->done.fired()) {
                        racingLogger.info(racingTag + QStringLiteral("🏆 域名 #") + QString::number(n) +
                                          QStringLiteral(" (") + masked + u')' + bracket +
                                          QStringLiteral(" 获胜！响应时间: ") + QString::number(result.responseTime) +
                                          QStringLiteral("ms"));
                        // The winner is stored before the event fires, because firing resumes the
                        // waiting caller on the spot and it reads this field straight away.
                        r->winner =
                            DomainRacingResult{result.domain, result.viaProxy,
                                               result.viaProxy ? result.proxyUrl : std::nullopt, result.responseTime};
                        // Cancelling a loser only queues its wake-up, so no other test resumes in
                        // the middle of this loop. The winner's own token is left alone, as its
                        // request is over.
                        for (size_t k = 0; k < r->tokens.size(); ++k) {
                            if (int(k) != n)
                                r->tokens[k]->cancel();
                        }
                        r->done.fire();
                        co_return;
                    }
                    ++r->finished;
                    if (!r->done.fired() && result.error) {
                        racingLogger.info(racingTag + QStringLiteral("❌ 域名 #") + QString::number(n) +
                                          QStringLiteral(" (") + masked + u')' + bracket + QStringLiteral(" 失败: ") +
                                          *result.error + QStringLiteral(", 用时: ") +
                                          QString::number(result.responseTime) + QStringLiteral("ms"));
                        r->summary << QStringLiteral("域名#") + QString::number(n) + QStringLiteral(" (") + masked +
                                          u')' + bracket + QStringLiteral(": ") + *result.error;
                    }
                } catch (const std::exception &e) {
                    ++r->finished;
                    if (!r->done.fired())
                        r->summary << QStringLiteral("域名#") + QString::number(n) + QStringLiteral("异常: ") +
                                          scrubForLog(QString::fromUtf8(e.what()));
                }
                // The last failing test ends the race without a winner. Without this step the
                // caller would wait for ever when nothing is reachable.
                if (r->finished >= r->total && !r->done.fired()) {
                    racingLogger.warning(racingTag + QStringLiteral("所有域名测试都失败: ") +
                                         r->summary.join(QStringLiteral("; ")));
                    r->done.fire();
                }
            };
            launch(QStringLiteral("domain racing test"), run(race, t, number));
        }
        co_await race->done.wait();
        if (race->winner && returnHttpsUrl)
            race->winner->domain = convertToHttpsUrl(race->winner->domain);
        co_return race->winner;
    } catch (const std::exception &e) {
        racingLogger.error(racingTag + QStringLiteral("竞速测试异常"), scrubForLog(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

// Tests the entries directly, without proxies, and returns as soon as one is reachable. The
// complete list goes to `onComplete` once the tests have ended or the time cap has passed. The
// callback is not called when this method returns an empty list.
Task<QList<DomainRacingResult>>
DomainRacingService::raceCollectAllDomains(QStringList entries,
                                           std::function<void(QList<DomainRacingResult>)> onComplete)
{
    if (entries.isEmpty())
        co_return QList<DomainRacingResult>{};
    const int total = int(entries.size());
    racingLogger.info(racingTag + QStringLiteral("全量收集：") + QString::number(total) + QStringLiteral(" 域名，共 ") +
                      QString::number(total) + QStringLiteral(" 测试，超时 ") + QString::number(collectTimeoutSeconds) +
                      QStringLiteral("s"));
    struct Collect {
        // `first` wakes the caller for the early answer; `all` ends the collection and lets the
        // background part deliver the full list.
        OneShot first;
        OneShot all;
        QList<DomainRacingResult> collected;
        int finished = 0;
        Timer cap;
    };
    auto c = std::make_shared<Collect>();
    // The timer belongs to the shared state, so a strong pointer in its callback would make the
    // state keep itself alive. `first` fires before `all`, which gives the caller its turn if
    // nothing was reachable so far.
    c->cap.start(std::chrono::seconds(collectTimeoutSeconds), [weak = std::weak_ptr<Collect>(c)] {
        if (const auto s = weak.lock()) {
            s->first.fire();
            s->all.fire();
        }
    });
    const auto sorted = [](QList<DomainRacingResult> list) {
        // A stable sort keeps entries with equal times in the order in which they answered.
        std::stable_sort(list.begin(), list.end(), [](const DomainRacingResult &a, const DomainRacingResult &b) {
            return a.responseTime < b.responseTime;
        });
        return list;
    };
    for (int i = 0; i < total; ++i) {
        auto run = [](std::shared_ptr<Collect> s, QString entry, int n, int count) -> Task<void> {
            try {
                // Nobody else holds this token, so these tests are not cancelled: each one runs
                // until it has an answer or meets its own limits.
                const DomainTestResult result =
                    co_await testSingleDomain(entry, std::make_shared<CancelToken>(), n, false, std::nullopt);
                // After the cap nobody listens any more.
                if (s->all.fired())
                    co_return;
                if (result.success) {
                    // Appended before `first` fires, since the caller resumes inside that call and
                    // takes its early list from here.
                    s->collected.append({convertToHttpsUrl(result.domain), result.viaProxy,
                                         result.viaProxy ? result.proxyUrl : std::nullopt, result.responseTime});
                    if (!s->first.fired()) {
                        racingLogger.info(racingTag + QStringLiteral("🏆 首个可达域名: ") + maskUrl(entry) +
                                          QStringLiteral(" (") + QString::number(result.responseTime) +
                                          QStringLiteral("ms)，提前返回"));
                        s->first.fire();
                    }
                }
            } catch (...) {
                // A test that throws still counts as finished below, so the others need not wait
                // for the cap. After the cap the count no longer matters.
                if (s->all.fired())
                    co_return;
            }
            // The last test to end closes the collection. `first` is fired here as well for the
            // case that no entry was reachable; after an earlier success that call does nothing.
            if (++s->finished >= count) {
                s->cap.stop();
                s->first.fire();
                s->all.fire();
            }
        };
        launch(QStringLiteral("domain collection test"), run(c, entries[i], i, total));
    }
    co_await c->first.wait();
    if (c->collected.isEmpty()) {
        racingLogger.warning(racingTag + QStringLiteral("全量收集完成：0/") + QString::number(total) +
                             QStringLiteral(" 可达"));
        co_return QList<DomainRacingResult>{};
    }
    // Usually a single entry, because the first success resumes this coroutine at once.
    const QList<DomainRacingResult> early = sorted(c->collected);
    racingLogger.info(racingTag + QStringLiteral("提前返回 ") + QString::number(early.size()) +
                      QStringLiteral(" 个可达域名，后台继续收集..."));
    // Waits in the background with its own shared pointer, which keeps the collected list alive
    // after the caller has left. The full list contains the early results again, so the receiver
    // should replace its list rather than append.
    auto finish = [](std::shared_ptr<Collect> s, int count, std::function<void(QList<DomainRacingResult>)> done,
                     auto sortedFn) -> Task<void> {
        co_await s->all.wait();
        const QList<DomainRacingResult> full = sortedFn(s->collected);
        racingLogger.info(racingTag + QStringLiteral("后台收集完成：") + QString::number(full.size()) + u'/' +
                          QString::number(count) + QStringLiteral(" 可达"));
        if (done)
            done(full);
    };
    launch(QStringLiteral("domain collection"), finish(c, total, std::move(onComplete), sorted));
    co_return early;
}

} // namespace vesk::account
