#pragma once

#include "runtime/enum_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Every enumeration of the data model, the settings and the views, each with its table.
namespace vesk::models {

// The core's outbound mode.
enum class Mode { rule, global, direct };
VESK_ENUM_TABLE(Mode, {"rule", "global", "direct"});

// Kind of a proxy group.
enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
VESK_ENUM_TABLE(GroupType, {"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"});

// Level of a core or client log line and the core's log level; `app` marks the client's own lines.
enum class LogLevel { debug, info, warning, error, silent, app };
VESK_ENUM_TABLE(LogLevel, {"debug", "info", "warning", "error", "silent", "app"});

// Network stack of the TUN interface.
enum class TunStack { gvisor, system, mixed };
VESK_ENUM_TABLE(TunStack, {"gvisor", "system", "mixed"});

// The core's process lookup.
enum class FindProcessMode { strict, always, off };
VESK_ENUM_TABLE(FindProcessMode, {"strict", "always", "off"});

// The core's DNS enhanced mode.
enum class DnsMode { normal, fakeIp, redirHost, hosts };
VESK_ENUM_TABLE(DnsMode, {"normal", "fakeIp", "redirHost", "hosts"}, {"normal", "fake-ip", "redir-host", "hosts"});

// The controller address the stored settings ask for: none or the fixed loopback address.
enum class ExternalControllerStatus { close, open };
VESK_ENUM_TABLE(ExternalControllerStatus, {"close", "open"}, {"", "127.0.0.1:9090"});

// The core's geodata loader.
enum class GeodataLoader { standard, memconservative };
VESK_ENUM_TABLE(GeodataLoader, {"standard", "memconservative"});

// Route mode of the network settings.
enum class RouteMode { bypassPrivate, config };
VESK_ENUM_TABLE(RouteMode, {"bypassPrivate", "config"});

// Per-application access control.
enum class AccessControlMode { acceptSelected, rejectSelected };
VESK_ENUM_TABLE(AccessControlMode, {"acceptSelected", "rejectSelected"});

// Sort order of the access-control application list.
enum class AccessSortType { none, name, time };
VESK_ENUM_TABLE(AccessSortType, {"none", "name", "time"});

// Proxies screen shown as tabs or as one list.
enum class ProxiesType { tab, list };
VESK_ENUM_TABLE(ProxiesType, {"tab", "list"});

// Node sort order.
enum class ProxiesSortType { none, delay, name };
VESK_ENUM_TABLE(ProxiesSortType, {"none", "delay", "name"});

// Density of the proxies grid.
enum class ProxiesLayout { loose, standard, tight };
VESK_ENUM_TABLE(ProxiesLayout, {"loose", "standard", "tight"});

// Size of a node card.
enum class ProxyCardType { expand, shrink, min };
VESK_ENUM_TABLE(ProxyCardType, {"expand", "shrink", "min"});

// Group icon style.
enum class ProxiesIconStyle { standard, none, icon };
VESK_ENUM_TABLE(ProxiesIconStyle, {"standard", "none", "icon"});

// Action of a global hotkey.
enum class HotAction { start, view, mode, proxy, tun };
VESK_ENUM_TABLE(HotAction, {"start", "view", "mode", "proxy", "tun"});

// Modifier keys of a hotkey, mapped by position onto the platform's modifiers.
enum class KeyboardModifier { alt, capsLock, control, fn, meta, shift };
VESK_ENUM_TABLE(KeyboardModifier, {"alt", "capsLock", "control", "fn", "meta", "shift"});

// Recovery strategy of the application settings.
enum class RecoveryStrategy { compatible, override };
VESK_ENUM_TABLE(RecoveryStrategy, {"compatible", "override"});

// How a profile's rule override applies.
enum class OverrideRuleType { override, added };
VESK_ENUM_TABLE(OverrideRuleType, {"override", "added"});

// Kind of a routing rule; the JSON text is its rule keyword.
enum class RuleAction {
    DOMAIN,
    DOMAIN_SUFFIX,
    DOMAIN_KEYWORD,
    DOMAIN_REGEX,
    GEOSITE,
    IP_CIDR,
    IP_CIDR6,
    IP_SUFFIX,
    IP_ASN,
    GEOIP,
    SRC_GEOIP,
    SRC_IP_ASN,
    SRC_IP_CIDR,
    SRC_IP_SUFFIX,
    DST_PORT,
    SRC_PORT,
    IN_PORT,
    IN_TYPE,
    IN_USER,
    IN_NAME,
    PROCESS_PATH,
    PROCESS_PATH_REGEX,
    PROCESS_NAME,
    PROCESS_NAME_REGEX,
    UID,
    NETWORK,
    DSCP,
    RULE_SET,
    AND,
    OR,
    NOT,
    SUB_RULE,
    MATCH
};
VESK_ENUM_TABLE(RuleAction,
                {"DOMAIN",
                 "DOMAIN_SUFFIX",
                 "DOMAIN_KEYWORD",
                 "DOMAIN_REGEX",
                 "GEOSITE",
                 "IP_CIDR",
                 "IP_CIDR6",
                 "IP_SUFFIX",
                 "IP_ASN",
                 "GEOIP",
                 "SRC_GEOIP",
                 "SRC_IP_ASN",
                 "SRC_IP_CIDR",
                 "SRC_IP_SUFFIX",
                 "DST_PORT",
                 "SRC_PORT",
                 "IN_PORT",
                 "IN_TYPE",
                 "IN_USER",
                 "IN_NAME",
                 "PROCESS_PATH",
                 "PROCESS_PATH_REGEX",
                 "PROCESS_NAME",
                 "PROCESS_NAME_REGEX",
                 "UID",
                 "NETWORK",
                 "DSCP",
                 "RULE_SET",
                 "AND",
                 "OR",
                 "NOT",
                 "SUB_RULE",
                 "MATCH"},
                {"DOMAIN",
                 "DOMAIN-SUFFIX",
                 "DOMAIN-KEYWORD",
                 "DOMAIN-REGEX",
                 "GEOSITE",
                 "IP-CIDR",
                 "IP-CIDR6",
                 "IP-SUFFIX",
                 "IP-ASN",
                 "GEOIP",
                 "SRC-GEOIP",
                 "SRC-IP-ASN",
                 "SRC-IP-CIDR",
                 "SRC-IP-SUFFIX",
                 "DST-PORT",
                 "SRC-PORT",
                 "IN-PORT",
                 "IN-TYPE",
                 "IN-USER",
                 "IN-NAME",
                 "PROCESS-PATH",
                 "PROCESS-PATH-REGEX",
                 "PROCESS-NAME",
                 "PROCESS-NAME-REGEX",
                 "UID",
                 "NETWORK",
                 "DSCP",
                 "RULE-SET",
                 "AND",
                 "OR",
                 "NOT",
                 "SUB-RULE",
                 "MATCH"});

// The built-in targets offered after the profile's group names.
enum class RuleTarget { DIRECT, REJECT };
VESK_ENUM_TABLE(RuleTarget, {"DIRECT", "REJECT"});

// Kind of a message from the core.
enum class AppMessageType { log, delay, request, loaded };
VESK_ENUM_TABLE(AppMessageType, {"log", "delay", "request", "loaded"});

// Outcome of the proxy-side Result.
enum class ResultType { success, error };
VESK_ENUM_TABLE(ResultType, {"success", "error"});

// Unit of a shown traffic amount.
enum class TrafficUnit { B, KB, MB, GB, TB };
VESK_ENUM_TABLE(TrafficUnit, {"B", "KB", "MB", "GB", "TB"});

// Layout class from the window width.
enum class ViewMode { mobile, laptop, desktop };
VESK_ENUM_TABLE(ViewMode, {"mobile", "laptop", "desktop"});

// Where a navigation item is shown.
enum class NavigationItemMode { mobile, desktop, more };
VESK_ENUM_TABLE(NavigationItemMode, {"mobile", "desktop", "more"});

// The pages of the main navigation; `vuzuzi` is the account home and the initial page.
enum class PageLabel { proxies, profiles, tools, logs, plans, vuzuzi, invite };
VESK_ENUM_TABLE(PageLabel, {"proxies", "profiles", "tools", "logs", "plans", "vuzuzi", "invite"});

// FunctionTag, the key of a debounced or throttled job, lives with the debouncer in common/function.h.

// Key of the item-height caches of long lists.
enum class CacheTag { rules };
VESK_ENUM_TABLE(CacheTag, {"rules"});

// How an adaptive sheet is presented.
enum class SheetType { page, bottomSheet, sideSheet };
VESK_ENUM_TABLE(SheetType, {"page", "bottomSheet", "sideSheet"});

// Style of the shared chip control.
enum class ChipType { action, delete_ };
VESK_ENUM_TABLE(ChipType, {"action", "delete"});

// Style of the shared card control.
enum class CommonCardType { plain, filled };
VESK_ENUM_TABLE(CommonCardType, {"plain", "filled"});

// Outcome of granting the core executable its rights.
enum class AuthorizeCode { none, success, error };
VESK_ENUM_TABLE(AuthorizeCode, {"none", "success", "error"});

// The helper service is absent, installed but not running, or running.
enum class WindowsHelperServiceStatus { none, presence, running };
VESK_ENUM_TABLE(WindowsHelperServiceStatus, {"none", "presence", "running"});

// Light or dark appearance setting; `system` follows the desktop.
enum class ThemeMode { system, light, dark };
VESK_ENUM_TABLE(ThemeMode, {"system", "light", "dark"});

// Variant used to derive the colour scheme from the seed colour.
enum class DynamicSchemeVariant {
    tonalSpot,
    fidelity,
    monochrome,
    neutral,
    vibrant,
    expressive,
    content,
    rainbow,
    fruitSalad
};
VESK_ENUM_TABLE(DynamicSchemeVariant, {"tonalSpot", "fidelity", "monochrome", "neutral", "vibrant", "expressive",
                                       "content", "rainbow", "fruitSalad"});

// Light or dark appearance of the system or a surface.
enum class Brightness { light, dark };
VESK_ENUM_TABLE(Brightness, {"light", "dark"});

// Lifecycle of the core process.
enum class MihomoState { idle, starting, running, stopping, stopped, crashed };
VESK_ENUM_TABLE(MihomoState, {"idle", "starting", "running", "stopping", "stopped", "crashed"});

// The Smart App Control state read from the registry.
enum class SmartAppControlState { off, on, evaluation, unknown };
VESK_ENUM_TABLE(SmartAppControlState, {"off", "on", "evaluation", "unknown"});

// Decision for a navigation inside an embedded web view.
enum class WebViewNavAction { stay, openExternal, block };
VESK_ENUM_TABLE(WebViewNavAction, {"stay", "openExternal", "block"});

// State of the exit-country label.
enum class ExitCountryPhase { hidden, probing, ready };
VESK_ENUM_TABLE(ExitCountryPhase, {"hidden", "probing", "ready"});

// Classified cause of a failed core dial.
enum class DialReason {
    dnsResolveFailed,
    connectionRefused,
    connectionReset,
    ioTimeout,
    networkUnreachable,
    noRouteToHost,
    deadlineExceeded,
    canceled,
    other
};
VESK_ENUM_TABLE(DialReason, {"dnsResolveFailed", "connectionRefused", "connectionReset", "ioTimeout",
                             "networkUnreachable", "noRouteToHost", "deadlineExceeded", "canceled", "other"});

// Outbound kind of a failed core dial.
enum class DialOutbound { direct, reject, proxy };
VESK_ENUM_TABLE(DialOutbound, {"direct", "reject", "proxy"});

// Transport of a failed core dial.
enum class DialTransport { tcp, udp, other };
VESK_ENUM_TABLE(DialTransport, {"tcp", "udp", "other"});

// Repair step for the GLOBAL group in global mode.
enum class GlobalFix { none, replayUserPick, reseed };
VESK_ENUM_TABLE(GlobalFix, {"none", "replayUserPick", "reseed"});

// Why a remote-configuration source mode was chosen for a user.
enum class OssModeReason { userRecord, cachedFallback, defaultFallback, pendingSync, noRecordDefault };
VESK_ENUM_TABLE(OssModeReason, {"userRecord", "cachedFallback", "defaultFallback", "pendingSync", "noRecordDefault"});

// GroupType: the value names, which tell groups from nodes in the core's proxy list.
QStringList groupTypeValueList();
// The kinds whose current node the core chooses itself.
constexpr bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}
// A profile's group type text ("url-test"); exact and case-sensitive.
std::optional<GroupType> parseProfileType(QStringView text);
// The profile's type text of a group kind, so what is written can be read back.
QString profileTypeText(GroupType type);
QStringList profileTypeTexts();

// The rule keyword that opens a rule line ("DOMAIN-SUFFIX").
inline QString ruleKeyword(RuleAction action)
{
    return toJsonName(action);
}
// The seven kinds that take the "src" and "no-resolve" options.
constexpr bool hasParams(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

// The controller address a status stands for ("" when closed).
inline QString externalControllerAddress(ExternalControllerStatus status)
{
    return toJsonName(status);
}

} // namespace vesk::models
