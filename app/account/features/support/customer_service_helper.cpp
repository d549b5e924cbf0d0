/*
 * Picks the first configured support channel in the set order and opens it, in the app's chat
 * panel when a web view is installed and otherwise in a browser. open and preWarm both choose
 * through pickActiveChannel, so the warm-up goes to the channel that would open. Panel, browser
 * and web view probe are reached through ports shared by the whole process; those not set fall
 * back to a plain launch, a log line or "no web view". A configured address must pass
 * isLoadableChatUrl before it is shown.
 */
#include "account/features/support/customer_service_helper.h"

#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/features/support/chat_pages.h"
#include "account/features/support/loopback_page_server.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/delete_later.h"
#include "runtime/exceptions.h"
#include "runtime/launch.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace vesk::account {

namespace {

const FileLogger serviceLogger(QStringLiteral("customer_service_helper"));

CustomerServicePorts &installedPorts()
{
    // Built at first use and kept from then on, so the references customerServicePorts hands out
    // stay valid; setCustomerServicePorts replaces the contents of this one object.
    static CustomerServicePorts ports;
    return ports;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool webViewInstalled()
{
    // Without a probe the answer is no, which sends each channel to the browser.
    const auto &probe = customerServicePorts().webViewInstalled;
    return probe && probe();
}

void showPanel(const ChatPanelRequest &request)
{
    // A missing panel is only logged; nothing switches to the browser at this point.
    if (const auto &show = customerServicePorts().showChatPanel) {
        show(request);
    } else {
        serviceLogger.warning(QStringLiteral("[客服] 聊天面板不可用"));
    }
}

bool openExternal(const QUrl &url)
{
    const auto &open = customerServicePorts().openExternal;
    return open ? open(url) : launchExternalSafely(url.toString());
}

} // namespace

QString withoutTrailingSpace(QString text)
{
    // Leading space stays: " ab " becomes " ab". A blank text ends up empty.
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text;
}

QString channelName(ChatChannel channel)
{
    // pickActiveChannel compares these names with the configured order, case included, so a change
    // here also changes which order entries match.
    switch (channel) {
    case ChatChannel::salesmartly:
        return QStringLiteral("salesmartly");
    case ChatChannel::crisp:
        return QStringLiteral("crisp");
    case ChatChannel::chatwoot:
        return QStringLiteral("chatwoot");
    }
    return {};
}

ChatChannelConfig ChatChannelConfig::current()
{
    ChatChannelConfig config;
    // Without a configuration the embed page keeps its default address.
    config.crispEmbedBase = crispDefaultEmbedOrigin();
    if (!BoardConfig::installed()) {
        return config;
    }
    try {
        config.salesmartlyToken = BoardConfig::salesmartlyToken();
        config.crispWebsiteId = BoardConfig::crispWebsiteId();
        config.crispEmbedBase = BoardConfig::crispEmbedBase();
        config.chatwootBaseUrl = BoardConfig::chatwootBaseUrl();
        config.chatwootWebsiteToken = BoardConfig::chatwootWebsiteToken();
        config.order = BoardConfig::customerServiceOrder();
    } catch (...) {
        // A configuration that cannot be read offers no channel.
        ChatChannelConfig none;
        // An accessor that throws leaves config partly filled, so a fresh one is returned instead
        // of a mix of read and unread values.
        none.crispEmbedBase = crispDefaultEmbedOrigin();
        return none;
    }
    return config;
}

bool ChatChannelConfig::configured(ChatChannel channel) const
{
    switch (channel) {
    case ChatChannel::salesmartly:
        return !salesmartlyToken.isEmpty();
    case ChatChannel::crisp:
        return !crispWebsiteId.isEmpty();
    case ChatChannel::chatwoot:
        // Chatwoot needs both: the base URL leads to the SDK and the token starts it.
        return !chatwootBaseUrl.isEmpty() && !chatwootWebsiteToken.isEmpty();
    }
    return false;
}

QString ChatChannelConfig::crispEmbedUrl() const
{
    // Encoding keeps the id within its parameter: "a&b" is sent as "a%26b" rather than starting a
    // new one.
    return crispEmbedBase + QStringLiteral("/chat/embed/?website_id=") +
           QString::fromLatin1(QUrl::toPercentEncoding(crispWebsiteId));
}

std::optional<ChatChannel> pickActiveChannel(const ChatChannelConfig &config)
{
    const QStringList order = config.order.isEmpty() ? QStringList{QStringLiteral("salesmartly"),
                                                                   QStringLiteral("crisp"), QStringLiteral("chatwoot")}
                                                     : config.order;
    // The order's sequence decides, not the inner list's: with crisp before chatwoot and no Crisp
    // id, chatwoot is picked if configured. A name that matches no channel is skipped, and a
    // configured channel missing from a non-empty order is never picked.
    for (const QString &name : order) {
        for (const ChatChannel channel : {ChatChannel::salesmartly, ChatChannel::crisp, ChatChannel::chatwoot}) {
            if (name == channelName(channel) && config.configured(channel)) {
                return channel;
            }
        }
    }
    return std::nullopt;
}

void setCustomerServicePorts(CustomerServicePorts ports)
{
    installedPorts() = std::move(ports);
}

const CustomerServicePorts &customerServicePorts()
{
    return installedPorts();
}

bool isLoadableChatUrl(const QString &url, const QString &what)
{
    // Trimming serves the check only; the caller goes on with its own text. A plain http address
    // is refused, not raised to https, and so is an https one without a host.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (parsed.isValid() && parsed.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
        !parsed.host().isEmpty()) {
        return true;
    }
    serviceLogger.warning(QStringLiteral("[客服] 拒绝加载非 https 地址 (") + what + QStringLiteral("): ") +
                          maskUrl(url));
    return false;
}

QString CustomerServiceHelper::salesmartlyPublicSite()
{
    return QStringLiteral("https://www.salesmartly.com");
}

void CustomerServiceHelper::open()
{
    open(ChatChannelConfig::current());
}

void CustomerServiceHelper::open(const ChatChannelConfig &config)
{
    try {
        const std::optional<ChatChannel> channel = pickActiveChannel(config);
        // Tokens and ids are logged by length only, which still tells a missing value from a set
        // one.
        serviceLogger.info(QStringLiteral("[客服] open: available=") + yesNo(channel.has_value()) +
                           QStringLiteral(", order=[") + config.order.join(u',') + QStringLiteral("], chatwoot=") +
                           yesNo(config.configured(ChatChannel::chatwoot)) + QStringLiteral(", salesmartlyToken长度=") +
                           QString::number(config.salesmartlyToken.size()) + QStringLiteral(", crispWebsiteId长度=") +
                           QString::number(config.crispWebsiteId.size()) + QStringLiteral(", platform=windows"));
        if (!channel) {
            serviceLogger.warning(QStringLiteral("[客服] 无可用客服渠道，三类配置均为空"));
            return;
        }
        switch (*channel) {
        case ChatChannel::chatwoot:
            serviceLogger.info(QStringLiteral("[客服] 打开 Chatwoot: ") + maskUrl(config.chatwootBaseUrl) +
                               QStringLiteral(", token长度=") + QString::number(config.chatwootWebsiteToken.size()));
            openChatwoot(config.chatwootBaseUrl, config.chatwootWebsiteToken);
            break;
        case ChatChannel::salesmartly:
            serviceLogger.info(QStringLiteral("[客服] 打开 Salesmartly, token长度=") +
                               QString::number(config.salesmartlyToken.size()));
            openSalesmartly(config.salesmartlyToken);
            break;
        case ChatChannel::crisp:
            serviceLogger.info(QStringLiteral("[客服] 打开 Crisp, websiteId长度=") +
                               QString::number(config.crispWebsiteId.size()));
            openCrisp(config);
            break;
        }
    } catch (...) {
        // The support button never fails towards the page; the reason stays in the log.
        serviceLogger.error(QStringLiteral("[客服] 打开失败: ") + scrubForLog(describeError(std::current_exception())));
    }
}

void CustomerServiceHelper::openChatwoot(const QString &baseUrl, const QString &websiteToken)
{
    // The check comes before the choice of view, so it covers both. The panel receives the base
    // URL as configured, the browser the one without trailing space.
    if (!isLoadableChatUrl(withoutTrailingSpace(baseUrl), QStringLiteral("chatwoot"))) {
        return;
    }
    if (webViewInstalled()) {
        showPanel({.chatwootBaseUrl = baseUrl, .chatwootWebsiteToken = websiteToken});
    } else {
        openExternal(QUrl(withoutTrailingSpace(baseUrl)));
    }
}

void CustomerServiceHelper::openCrisp(const ChatChannelConfig &config)
{
    // The whole embed URL is checked although the panel is given only the website id, so a base
    // that is not https stops both ways.
    if (!isLoadableChatUrl(config.crispEmbedUrl(), QStringLiteral("crisp"))) {
        return;
    }
    if (webViewInstalled()) {
        showPanel({.crispWebsiteId = config.crispWebsiteId});
    } else {
        openExternal(QUrl(config.crispEmbedUrl()));
    }
}

void CustomerServiceHelper::openSalesmartly(const QString &token)
{
    serviceLogger.info(QStringLiteral("[Salesmartly] 打开客服，scriptUrl长度=") + QString::number(token.size()) +
                       QStringLiteral(", http开头=") + yesNo(token.startsWith(QStringLiteral("http"))) +
                       QStringLiteral(", platform=windows"));
    // The token is itself the address of the service's script, hence the URL check on it.
    if (!isLoadableChatUrl(token, QStringLiteral("salesmartly"))) {
        return;
    }
    if (webViewInstalled()) {
        showPanel({.salesmartlyToken = token});
    } else {
        openSalesmartlyInBrowser(token);
    }
}

void CustomerServiceHelper::openSalesmartlyInBrowser(const QString &token)
{
    // Each fallback has its own short-lived server, owned by the application until it closes.
    auto *server = new LoopbackPageServer(salesmartlyBrowserPageHtml(token, ChatPageTexts::current()).toUtf8(),
                                          QCoreApplication::instance());
    try {
        if (!server->start()) {
            // Thrown to reach the handler below, so a server that does not start ends like a
            // failed launch: server closed and released, public site opened instead.
            throw SocketException(server->errorString());
        }
        const auto &inApp = customerServicePorts().openInAppBrowser;
        const QUrl url = server->url();
        if (inApp) {
            inApp(url);
        } else {
            launchExternalSafely(url.toString());
        }
        // Whatever the launcher reported, the page stays reachable for a while, then the server ends.
        singleShot(std::chrono::seconds(browserPageLifetimeSeconds), server, [server] {
            server->close();
            server->deleteLater();
        });
    } catch (...) {
        serviceLogger.warning(QStringLiteral("[SalesSmartly] 浏览器打开失败: ") +
                              scrubForLog(describeError(std::current_exception())));
        server->close();
        server->deleteLater();
        openExternal(QUrl(salesmartlyPublicSite()));
    }
}

std::optional<QUrl> CustomerServiceHelper::preWarmTarget(const ChatChannelConfig &config)
{
    const std::optional<ChatChannel> channel = pickActiveChannel(config);
    if (!channel) {
        return std::nullopt;
    }
    // Chatwoot's target is the SDK its page requests and Crisp's the embed page itself, while
    // Salesmartly's is robots.txt on the public site instead of the configured script.
    switch (*channel) {
    case ChatChannel::chatwoot:
        return QUrl(withoutTrailingSpace(config.chatwootBaseUrl) + QStringLiteral("/packs/js/sdk.js"));
    case ChatChannel::salesmartly:
        return QUrl(salesmartlyPublicSite() + QStringLiteral("/robots.txt"));
    case ChatChannel::crisp:
        return QUrl(config.crispEmbedUrl());
    }
    return std::nullopt;
}

Task<void> CustomerServiceHelper::preWarm()
{
    co_await preWarm(ChatChannelConfig::current());
}

// The configuration is taken by value, so the coroutine holds its own copy, which stays valid even
// if the caller's object goes while the task is pending.
Task<void> CustomerServiceHelper::preWarm(ChatChannelConfig config)
{
    const std::optional<ChatChannel> channel = pickActiveChannel(config);
    const std::optional<QUrl> target = preWarmTarget(config);
    if (!channel || !target) {
        co_return;
    }
    // Replies are children of their manager, so it has to live in the coroutine until the reply
    // has finished and been read.
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    // Straight to the service: the warm-up is about this machine's own route to it.
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(*target);
    // Ends the request with an error when no data moves for 5 s, so an unreachable service does
    // not keep the task waiting.
    request.setTransferTimeout(5000);
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager->head(request);
    co_await reply;
    reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP answer counts, a 404 included, because it shows that a server was reached. Without
    // one, as after a timeout, the attribute is invalid and only the error text is logged.
    if (status.isValid()) {
        serviceLogger.info(QStringLiteral("[客服] 预热完成 (") + channelName(*channel) + QStringLiteral("): ") +
                           QString::number(status.toInt()));
    } else {
        serviceLogger.warning(QStringLiteral("[客服] 预热失败（忽略）: ") + scrubForLog(reply->errorString()));
    }
    reply->deleteLater();
}

} // namespace vesk::account
