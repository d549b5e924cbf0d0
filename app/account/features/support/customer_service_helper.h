#pragma once

#include "runtime/task.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk::account {

enum class ChatChannel { salesmartly, crisp, chatwoot };
QString channelName(ChatChannel channel);

// The remote configuration's chat channels, as read at one moment.
struct ChatChannelConfig {
    QString salesmartlyToken;
    QString crispWebsiteId;
    QString crispEmbedBase;
    QString chatwootBaseUrl;
    QString chatwootWebsiteToken;
    // Lower-cased channel names; empty: the default order.
    QStringList order;

    // The installed configuration's values; none configured when there is no configuration.
    static ChatChannelConfig current();
    bool configured(ChatChannel channel) const;
    // The Crisp embed page for the website id.
    QString crispEmbedUrl() const;
};

// The first channel of the order that is configured; a configured channel the order leaves out is never chosen.
std::optional<ChatChannel> pickActiveChannel(const ChatChannelConfig &config);

// What the chat panel shows: exactly one channel's values are set.
struct ChatPanelRequest {
    std::optional<QString> salesmartlyToken;
    std::optional<QString> crispWebsiteId;
    std::optional<QString> chatwootBaseUrl;
    std::optional<QString> chatwootWebsiteToken;
    bool operator==(const ChatPanelRequest &) const = default;
};

// What the helper reaches above this layer; the start-up installs them.
struct CustomerServicePorts {
    // Whether the embedded web view can be used.
    std::function<bool()> webViewInstalled;
    // Shows the chat side panel.
    std::function<void(const ChatPanelRequest &)> showChatPanel;
    // Opens an address in the external browser, and in the platform's in-app browser view; false when refused.
    std::function<bool(const QUrl &)> openExternal;
    std::function<bool(const QUrl &)> openInAppBrowser;
};
void setCustomerServicePorts(CustomerServicePorts ports);
const CustomerServicePorts &customerServicePorts();

// The text without the white space at its end (a base URL as the configuration may carry it).
QString withoutTrailingSpace(QString text);

// Chat scripts and pages are only loaded from https addresses; anything else is refused with a log line.
bool isLoadableChatUrl(const QString &url, const QString &what);

// The single entry to the support chat.
class CustomerServiceHelper {
public:
    // How long a browser page's loopback server lives after its address went to the launcher.
    static constexpr int browserPageLifetimeSeconds = 30;
    // The chat service's public web site: the last fallback and the Salesmartly warm-up target.
    static QString salesmartlyPublicSite();

    // Opens the chosen channel (chat panel with a web view, else the browser), or only logs that there is none.
    // Never fails towards the caller.
    static void open();
    static void open(const ChatChannelConfig &config);
    // One HEAD request to the chosen channel's server, to warm the connection; the result is only logged.
    static Task<void> preWarm();
    static Task<void> preWarm(ChatChannelConfig config);
    // The address pre-warming asks; none without a channel.
    static std::optional<QUrl> preWarmTarget(const ChatChannelConfig &config);

private:
    static void openChatwoot(const QString &baseUrl, const QString &websiteToken);
    static void openCrisp(const ChatChannelConfig &config);
    static void openSalesmartly(const QString &token);
    static void openSalesmartlyInBrowser(const QString &token);
};

} // namespace vesk::account
