#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesk {

// What a web view that shows outside content (a panel's article, a chat service's page) may do beyond the page.
struct WebViewGuardPolicy {
    // Called for every request of every frame and resource type, the pages themselves included; false drops it.
    std::function<bool(const QUrl &)> allowRequest;
    // Cookies live in memory for the life of the view (a chat keeps its conversation); without them no request
    // sets or sends one.
    bool cookies = false;
};

// Whether a host names this machine or a network behind it: "localhost" and its sub-domains, and IPv4 or IPv6
// literals (bracketed or not, IPv4 inside IPv6 too) in the unspecified, loopback, private, shared, link-local,
// unique-local and multicast ranges.
bool isLocalNetworkHost(const QString &host);

// Whether a web view that shows outside content may make a request: data, blob and about addresses (they fetch
// nothing), and http, https, ws and wss addresses whose host is out on the internet. `ownOrigin` ("scheme://host:port",
// as urlOrigin writes it) names a page the client serves itself on this machine, which stays reachable.
bool webRequestAllowed(const QUrl &url, const std::optional<QString> &ownOrigin = std::nullopt);

// Puts the guard on a web view's profile (a QML WebEngineProfile that keeps nothing on disk) before the view loads
// anything. False when it could not (no web engine, the guard's module missing, a profile that stores to disk):
// the view must then show nothing.
bool guardWebProfile(QObject *profile, WebViewGuardPolicy policy);

// The name of the function that the guard's module exports; it takes the profile and a WebViewGuardPolicy and
// returns whether the guard is on.
inline constexpr const char *webViewGuardEntry = "veskGuardWebProfile";
using WebViewGuardEntry = bool (*)(QObject *profile, const WebViewGuardPolicy *policy);

} // namespace vesk
