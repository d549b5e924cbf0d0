#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

// Every enumeration of the data model, the settings and the views, values in declaration order. Each one has a table
// of entries (value, value name, JSON text); the generic functions at the end work on any of them.
namespace vesk::models {

template <typename E> struct EnumEntry {
    E value;
    std::string_view name;
    std::string_view json;
};

// The core's outbound mode.
enum class Mode { rule, global, direct };
constexpr std::string_view enumTypeName(Mode)
{
    return "Mode";
}
constexpr std::array<EnumEntry<Mode>, 3> enumEntries(Mode)
{
    return {{{Mode::rule, "rule", "rule"}, {Mode::global, "global", "global"}, {Mode::direct, "direct", "direct"}}};
}

// Kind of a proxy group.
enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
constexpr std::string_view enumTypeName(GroupType)
{
    return "GroupType";
}
constexpr std::array<EnumEntry<GroupType>, 5> enumEntries(GroupType)
{
    return {{{GroupType::Selector, "Selector", "Selector"},
             {GroupType::URLTest, "URLTest", "URLTest"},
             {GroupType::Fallback, "Fallback", "Fallback"},
             {GroupType::LoadBalance, "LoadBalance", "LoadBalance"},
             {GroupType::Relay, "Relay", "Relay"}}};
}

// Level of a core or client log line and the core's log level; `app` marks the client's own lines.
enum class LogLevel { debug, info, warning, error, silent, app };
constexpr std::string_view enumTypeName(LogLevel)
{
    return "LogLevel";
}
constexpr std::array<EnumEntry<LogLevel>, 6> enumEntries(LogLevel)
{
    return {{{LogLevel::debug, "debug", "debug"},
             {LogLevel::info, "info", "info"},
             {LogLevel::warning, "warning", "warning"},
             {LogLevel::error, "error", "error"},
             {LogLevel::silent, "silent", "silent"},
             {LogLevel::app, "app", "app"}}};
}

// Network stack of the TUN interface.
enum class TunStack { gvisor, system, mixed };
constexpr std::string_view enumTypeName(TunStack)
{
    return "TunStack";
}
constexpr std::array<EnumEntry<TunStack>, 3> enumEntries(TunStack)
{
    return {{{TunStack::gvisor, "gvisor", "gvisor"},
             {TunStack::system, "system", "system"},
             {TunStack::mixed, "mixed", "mixed"}}};
}

// The core's process lookup.
enum class FindProcessMode { strict, always, off };
constexpr std::string_view enumTypeName(FindProcessMode)
{
    return "FindProcessMode";
}
constexpr std::array<EnumEntry<FindProcessMode>, 3> enumEntries(FindProcessMode)
{
    return {{{FindProcessMode::strict, "strict", "strict"},
             {FindProcessMode::always, "always", "always"},
             {FindProcessMode::off, "off", "off"}}};
}

// The core's DNS enhanced mode.
enum class DnsMode { normal, fakeIp, redirHost, hosts };
constexpr std::string_view enumTypeName(DnsMode)
{
    return "DnsMode";
}
constexpr std::array<EnumEntry<DnsMode>, 4> enumEntries(DnsMode)
{
    return {{{DnsMode::normal, "normal", "normal"},
             {DnsMode::fakeIp, "fakeIp", "fake-ip"},
             {DnsMode::redirHost, "redirHost", "redir-host"},
             {DnsMode::hosts, "hosts", "hosts"}}};
}

// The controller address the stored settings ask for: none or the fixed loopback address.
enum class ExternalControllerStatus { close, open };
constexpr std::string_view enumTypeName(ExternalControllerStatus)
{
    return "ExternalControllerStatus";
}
constexpr std::array<EnumEntry<ExternalControllerStatus>, 2> enumEntries(ExternalControllerStatus)
{
    return {
        {{ExternalControllerStatus::close, "close", ""}, {ExternalControllerStatus::open, "open", "127.0.0.1:9090"}}};
}

// The core's geodata loader.
enum class GeodataLoader { standard, memconservative };
constexpr std::string_view enumTypeName(GeodataLoader)
{
    return "GeodataLoader";
}
constexpr std::array<EnumEntry<GeodataLoader>, 2> enumEntries(GeodataLoader)
{
    return {{{GeodataLoader::standard, "standard", "standard"},
             {GeodataLoader::memconservative, "memconservative", "memconservative"}}};
}

// Route mode of the network settings.
enum class RouteMode { bypassPrivate, config };
constexpr std::string_view enumTypeName(RouteMode)
{
    return "RouteMode";
}
constexpr std::array<EnumEntry<RouteMode>, 2> enumEntries(RouteMode)
{
    return {{{RouteMode::bypassPrivate, "bypassPrivate", "bypassPrivate"}, {RouteMode::config, "config", "config"}}};
}

// Per-application access control.
enum class AccessControlMode { acceptSelected, rejectSelected };
constexpr std::string_view enumTypeName(AccessControlMode)
{
    return "AccessControlMode";
}
constexpr std::array<EnumEntry<AccessControlMode>, 2> enumEntries(AccessControlMode)
{
    return {{{AccessControlMode::acceptSelected, "acceptSelected", "acceptSelected"},
             {AccessControlMode::rejectSelected, "rejectSelected", "rejectSelected"}}};
}

// Sort order of the access-control application list.
enum class AccessSortType { none, name, time };
constexpr std::string_view enumTypeName(AccessSortType)
{
    return "AccessSortType";
}
constexpr std::array<EnumEntry<AccessSortType>, 3> enumEntries(AccessSortType)
{
    return {{{AccessSortType::none, "none", "none"},
             {AccessSortType::name, "name", "name"},
             {AccessSortType::time, "time", "time"}}};
}

// Proxies screen shown as tabs or as one list.
enum class ProxiesType { tab, list };
constexpr std::string_view enumTypeName(ProxiesType)
{
    return "ProxiesType";
}
constexpr std::array<EnumEntry<ProxiesType>, 2> enumEntries(ProxiesType)
{
    return {{{ProxiesType::tab, "tab", "tab"}, {ProxiesType::list, "list", "list"}}};
}

// Node sort order.
enum class ProxiesSortType { none, delay, name };
constexpr std::string_view enumTypeName(ProxiesSortType)
{
    return "ProxiesSortType";
}
constexpr std::array<EnumEntry<ProxiesSortType>, 3> enumEntries(ProxiesSortType)
{
    return {{{ProxiesSortType::none, "none", "none"},
             {ProxiesSortType::delay, "delay", "delay"},
             {ProxiesSortType::name, "name", "name"}}};
}

// Density of the proxies grid.
enum class ProxiesLayout { loose, standard, tight };
constexpr std::string_view enumTypeName(ProxiesLayout)
{
    return "ProxiesLayout";
}
constexpr std::array<EnumEntry<ProxiesLayout>, 3> enumEntries(ProxiesLayout)
{
    return {{{ProxiesLayout::loose, "loose", "loose"},
             {ProxiesLayout::standard, "standard", "standard"},
             {ProxiesLayout::tight, "tight", "tight"}}};
}

// Size of a node card.
enum class ProxyCardType { expand, shrink, min };
constexpr std::string_view enumTypeName(ProxyCardType)
{
    return "ProxyCardType";
}
constexpr std::array<EnumEntry<ProxyCardType>, 3> enumEntries(ProxyCardType)
{
    return {{{ProxyCardType::expand, "expand", "expand"},
             {ProxyCardType::shrink, "shrink", "shrink"},
             {ProxyCardType::min, "min", "min"}}};
}

// Group icon style.
enum class ProxiesIconStyle { standard, none, icon };
constexpr std::string_view enumTypeName(ProxiesIconStyle)
{
    return "ProxiesIconStyle";
}
constexpr std::array<EnumEntry<ProxiesIconStyle>, 3> enumEntries(ProxiesIconStyle)
{
    return {{{ProxiesIconStyle::standard, "standard", "standard"},
             {ProxiesIconStyle::none, "none", "none"},
             {ProxiesIconStyle::icon, "icon", "icon"}}};
}

// Action of a global hotkey.
enum class HotAction { start, view, mode, proxy, tun };
constexpr std::string_view enumTypeName(HotAction)
{
    return "HotAction";
}
constexpr std::array<EnumEntry<HotAction>, 5> enumEntries(HotAction)
{
    return {{{HotAction::start, "start", "start"},
             {HotAction::view, "view", "view"},
             {HotAction::mode, "mode", "mode"},
             {HotAction::proxy, "proxy", "proxy"},
             {HotAction::tun, "tun", "tun"}}};
}

// Modifier keys of a hotkey, mapped by position onto the platform's modifiers.
enum class KeyboardModifier { alt, capsLock, control, fn, meta, shift };
constexpr std::string_view enumTypeName(KeyboardModifier)
{
    return "KeyboardModifier";
}
constexpr std::array<EnumEntry<KeyboardModifier>, 6> enumEntries(KeyboardModifier)
{
    return {{{KeyboardModifier::alt, "alt", "alt"},
             {KeyboardModifier::capsLock, "capsLock", "capsLock"},
             {KeyboardModifier::control, "control", "control"},
             {KeyboardModifier::fn, "fn", "fn"},
             {KeyboardModifier::meta, "meta", "meta"},
             {KeyboardModifier::shift, "shift", "shift"}}};
}

// Recovery strategy of the application settings.
enum class RecoveryStrategy { compatible, override };
constexpr std::string_view enumTypeName(RecoveryStrategy)
{
    return "RecoveryStrategy";
}
constexpr std::array<EnumEntry<RecoveryStrategy>, 2> enumEntries(RecoveryStrategy)
{
    return {{{RecoveryStrategy::compatible, "compatible", "compatible"},
             {RecoveryStrategy::override, "override", "override"}}};
}

// How a profile's rule override applies.
enum class OverrideRuleType { override, added };
constexpr std::string_view enumTypeName(OverrideRuleType)
{
    return "OverrideRuleType";
}
constexpr std::array<EnumEntry<OverrideRuleType>, 2> enumEntries(OverrideRuleType)
{
    return {{{OverrideRuleType::override, "override", "override"}, {OverrideRuleType::added, "added", "added"}}};
}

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
constexpr std::string_view enumTypeName(RuleAction)
{
    return "RuleAction";
}
constexpr std::array<EnumEntry<RuleAction>, 33> enumEntries(RuleAction)
{
    return {{{RuleAction::DOMAIN, "DOMAIN", "DOMAIN"},
             {RuleAction::DOMAIN_SUFFIX, "DOMAIN_SUFFIX", "DOMAIN-SUFFIX"},
             {RuleAction::DOMAIN_KEYWORD, "DOMAIN_KEYWORD", "DOMAIN-KEYWORD"},
             {RuleAction::DOMAIN_REGEX, "DOMAIN_REGEX", "DOMAIN-REGEX"},
             {RuleAction::GEOSITE, "GEOSITE", "GEOSITE"},
             {RuleAction::IP_CIDR, "IP_CIDR", "IP-CIDR"},
             {RuleAction::IP_CIDR6, "IP_CIDR6", "IP-CIDR6"},
             {RuleAction::IP_SUFFIX, "IP_SUFFIX", "IP-SUFFIX"},
             {RuleAction::IP_ASN, "IP_ASN", "IP-ASN"},
             {RuleAction::GEOIP, "GEOIP", "GEOIP"},
             {RuleAction::SRC_GEOIP, "SRC_GEOIP", "SRC-GEOIP"},
             {RuleAction::SRC_IP_ASN, "SRC_IP_ASN", "SRC-IP-ASN"},
             {RuleAction::SRC_IP_CIDR, "SRC_IP_CIDR", "SRC-IP-CIDR"},
             {RuleAction::SRC_IP_SUFFIX, "SRC_IP_SUFFIX", "SRC-IP-SUFFIX"},
             {RuleAction::DST_PORT, "DST_PORT", "DST-PORT"},
             {RuleAction::SRC_PORT, "SRC_PORT", "SRC-PORT"},
             {RuleAction::IN_PORT, "IN_PORT", "IN-PORT"},
             {RuleAction::IN_TYPE, "IN_TYPE", "IN-TYPE"},
             {RuleAction::IN_USER, "IN_USER", "IN-USER"},
             {RuleAction::IN_NAME, "IN_NAME", "IN-NAME"},
             {RuleAction::PROCESS_PATH, "PROCESS_PATH", "PROCESS-PATH"},
             {RuleAction::PROCESS_PATH_REGEX, "PROCESS_PATH_REGEX", "PROCESS-PATH-REGEX"},
             {RuleAction::PROCESS_NAME, "PROCESS_NAME", "PROCESS-NAME"},
             {RuleAction::PROCESS_NAME_REGEX, "PROCESS_NAME_REGEX", "PROCESS-NAME-REGEX"},
             {RuleAction::UID, "UID", "UID"},
             {RuleAction::NETWORK, "NETWORK", "NETWORK"},
             {RuleAction::DSCP, "DSCP", "DSCP"},
             {RuleAction::RULE_SET, "RULE_SET", "RULE-SET"},
             {RuleAction::AND, "AND", "AND"},
             {RuleAction::OR, "OR", "OR"},
             {RuleAction::NOT, "NOT", "NOT"},
             {RuleAction::SUB_RULE, "SUB_RULE", "SUB-RULE"},
             {RuleAction::MATCH, "MATCH", "MATCH"}}};
}

// The built-in targets offered after the profile's group names.
enum class RuleTarget { DIRECT, REJECT };
constexpr std::string_view enumTypeName(RuleTarget)
{
    return "RuleTarget";
}
constexpr std::array<EnumEntry<RuleTarget>, 2> enumEntries(RuleTarget)
{
    return {{{RuleTarget::DIRECT, "DIRECT", "DIRECT"}, {RuleTarget::REJECT, "REJECT", "REJECT"}}};
}

// Kind of a message from the core.
enum class AppMessageType { log, delay, request, loaded };
constexpr std::string_view enumTypeName(AppMessageType)
{
    return "AppMessageType";
}
constexpr std::array<EnumEntry<AppMessageType>, 4> enumEntries(AppMessageType)
{
    return {{{AppMessageType::log, "log", "log"},
             {AppMessageType::delay, "delay", "delay"},
             {AppMessageType::request, "request", "request"},
             {AppMessageType::loaded, "loaded", "loaded"}}};
}

// Outcome of the proxy-side Result.
enum class ResultType { success, error };
constexpr std::string_view enumTypeName(ResultType)
{
    return "ResultType";
}
constexpr std::array<EnumEntry<ResultType>, 2> enumEntries(ResultType)
{
    return {{{ResultType::success, "success", "success"}, {ResultType::error, "error", "error"}}};
}

// Unit of a shown traffic amount.
enum class TrafficUnit { B, KB, MB, GB, TB };
constexpr std::string_view enumTypeName(TrafficUnit)
{
    return "TrafficUnit";
}
constexpr std::array<EnumEntry<TrafficUnit>, 5> enumEntries(TrafficUnit)
{
    return {{{TrafficUnit::B, "B", "B"},
             {TrafficUnit::KB, "KB", "KB"},
             {TrafficUnit::MB, "MB", "MB"},
             {TrafficUnit::GB, "GB", "GB"},
             {TrafficUnit::TB, "TB", "TB"}}};
}

// Layout class from the window width.
enum class ViewMode { mobile, laptop, desktop };
constexpr std::string_view enumTypeName(ViewMode)
{
    return "ViewMode";
}
constexpr std::array<EnumEntry<ViewMode>, 3> enumEntries(ViewMode)
{
    return {{{ViewMode::mobile, "mobile", "mobile"},
             {ViewMode::laptop, "laptop", "laptop"},
             {ViewMode::desktop, "desktop", "desktop"}}};
}

// Where a navigation item is shown.
enum class NavigationItemMode { mobile, desktop, more };
constexpr std::string_view enumTypeName(NavigationItemMode)
{
    return "NavigationItemMode";
}
constexpr std::array<EnumEntry<NavigationItemMode>, 3> enumEntries(NavigationItemMode)
{
    return {{{NavigationItemMode::mobile, "mobile", "mobile"},
             {NavigationItemMode::desktop, "desktop", "desktop"},
             {NavigationItemMode::more, "more", "more"}}};
}

// The pages of the main navigation; `vuzuzi` is the account home and the initial page.
enum class PageLabel { proxies, profiles, tools, logs, plans, vuzuzi, invite };
constexpr std::string_view enumTypeName(PageLabel)
{
    return "PageLabel";
}
constexpr std::array<EnumEntry<PageLabel>, 7> enumEntries(PageLabel)
{
    return {{{PageLabel::proxies, "proxies", "proxies"},
             {PageLabel::profiles, "profiles", "profiles"},
             {PageLabel::tools, "tools", "tools"},
             {PageLabel::logs, "logs", "logs"},
             {PageLabel::plans, "plans", "plans"},
             {PageLabel::vuzuzi, "vuzuzi", "vuzuzi"},
             {PageLabel::invite, "invite", "invite"}}};
}

// FunctionTag, the key of a debounced or throttled job, lives with the debouncer in common/function.h.

// Key of the item-height caches of long lists.
enum class CacheTag { rules };
constexpr std::string_view enumTypeName(CacheTag)
{
    return "CacheTag";
}
constexpr std::array<EnumEntry<CacheTag>, 1> enumEntries(CacheTag)
{
    return {{{CacheTag::rules, "rules", "rules"}}};
}

// How an adaptive sheet is presented.
enum class SheetType { page, bottomSheet, sideSheet };
constexpr std::string_view enumTypeName(SheetType)
{
    return "SheetType";
}
constexpr std::array<EnumEntry<SheetType>, 3> enumEntries(SheetType)
{
    return {{{SheetType::page, "page", "page"},
             {SheetType::bottomSheet, "bottomSheet", "bottomSheet"},
             {SheetType::sideSheet, "sideSheet", "sideSheet"}}};
}

// Style of the shared chip control.
enum class ChipType { action, delete_ };
constexpr std::string_view enumTypeName(ChipType)
{
    return "ChipType";
}
constexpr std::array<EnumEntry<ChipType>, 2> enumEntries(ChipType)
{
    return {{{ChipType::action, "action", "action"}, {ChipType::delete_, "delete", "delete"}}};
}

// Style of the shared card control.
enum class CommonCardType { plain, filled };
constexpr std::string_view enumTypeName(CommonCardType)
{
    return "CommonCardType";
}
constexpr std::array<EnumEntry<CommonCardType>, 2> enumEntries(CommonCardType)
{
    return {{{CommonCardType::plain, "plain", "plain"}, {CommonCardType::filled, "filled", "filled"}}};
}

// Outcome of granting the core executable its rights.
enum class AuthorizeCode { none, success, error };
constexpr std::string_view enumTypeName(AuthorizeCode)
{
    return "AuthorizeCode";
}
constexpr std::array<EnumEntry<AuthorizeCode>, 3> enumEntries(AuthorizeCode)
{
    return {{{AuthorizeCode::none, "none", "none"},
             {AuthorizeCode::success, "success", "success"},
             {AuthorizeCode::error, "error", "error"}}};
}

// The helper service is absent, installed but not running, or running.
enum class WindowsHelperServiceStatus { none, presence, running };
constexpr std::string_view enumTypeName(WindowsHelperServiceStatus)
{
    return "WindowsHelperServiceStatus";
}
constexpr std::array<EnumEntry<WindowsHelperServiceStatus>, 3> enumEntries(WindowsHelperServiceStatus)
{
    return {{{WindowsHelperServiceStatus::none, "none", "none"},
             {WindowsHelperServiceStatus::presence, "presence", "presence"},
             {WindowsHelperServiceStatus::running, "running", "running"}}};
}

// Light or dark appearance setting; `system` follows the desktop.
enum class ThemeMode { system, light, dark };
constexpr std::string_view enumTypeName(ThemeMode)
{
    return "ThemeMode";
}
constexpr std::array<EnumEntry<ThemeMode>, 3> enumEntries(ThemeMode)
{
    return {{{ThemeMode::system, "system", "system"},
             {ThemeMode::light, "light", "light"},
             {ThemeMode::dark, "dark", "dark"}}};
}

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
constexpr std::string_view enumTypeName(DynamicSchemeVariant)
{
    return "DynamicSchemeVariant";
}
constexpr std::array<EnumEntry<DynamicSchemeVariant>, 9> enumEntries(DynamicSchemeVariant)
{
    return {{{DynamicSchemeVariant::tonalSpot, "tonalSpot", "tonalSpot"},
             {DynamicSchemeVariant::fidelity, "fidelity", "fidelity"},
             {DynamicSchemeVariant::monochrome, "monochrome", "monochrome"},
             {DynamicSchemeVariant::neutral, "neutral", "neutral"},
             {DynamicSchemeVariant::vibrant, "vibrant", "vibrant"},
             {DynamicSchemeVariant::expressive, "expressive", "expressive"},
             {DynamicSchemeVariant::content, "content", "content"},
             {DynamicSchemeVariant::rainbow, "rainbow", "rainbow"},
             {DynamicSchemeVariant::fruitSalad, "fruitSalad", "fruitSalad"}}};
}

// Light or dark appearance of the system or a surface.
enum class Brightness { light, dark };
constexpr std::string_view enumTypeName(Brightness)
{
    return "Brightness";
}
constexpr std::array<EnumEntry<Brightness>, 2> enumEntries(Brightness)
{
    return {{{Brightness::light, "light", "light"}, {Brightness::dark, "dark", "dark"}}};
}

// Lifecycle of the core process.
enum class MihomoState { idle, starting, running, stopping, stopped, crashed };
constexpr std::string_view enumTypeName(MihomoState)
{
    return "MihomoState";
}
constexpr std::array<EnumEntry<MihomoState>, 6> enumEntries(MihomoState)
{
    return {{{MihomoState::idle, "idle", "idle"},
             {MihomoState::starting, "starting", "starting"},
             {MihomoState::running, "running", "running"},
             {MihomoState::stopping, "stopping", "stopping"},
             {MihomoState::stopped, "stopped", "stopped"},
             {MihomoState::crashed, "crashed", "crashed"}}};
}

// The Smart App Control state read from the registry.
enum class SmartAppControlState { off, on, evaluation, unknown };
constexpr std::string_view enumTypeName(SmartAppControlState)
{
    return "SmartAppControlState";
}
constexpr std::array<EnumEntry<SmartAppControlState>, 4> enumEntries(SmartAppControlState)
{
    return {{{SmartAppControlState::off, "off", "off"},
             {SmartAppControlState::on, "on", "on"},
             {SmartAppControlState::evaluation, "evaluation", "evaluation"},
             {SmartAppControlState::unknown, "unknown", "unknown"}}};
}

// Decision for a navigation inside an embedded web view.
enum class WebViewNavAction { stay, openExternal, block };
constexpr std::string_view enumTypeName(WebViewNavAction)
{
    return "WebViewNavAction";
}
constexpr std::array<EnumEntry<WebViewNavAction>, 3> enumEntries(WebViewNavAction)
{
    return {{{WebViewNavAction::stay, "stay", "stay"},
             {WebViewNavAction::openExternal, "openExternal", "openExternal"},
             {WebViewNavAction::block, "block", "block"}}};
}

// State of the exit-country label.
enum class ExitCountryPhase { hidden, probing, ready };
constexpr std::string_view enumTypeName(ExitCountryPhase)
{
    return "ExitCountryPhase";
}
constexpr std::array<EnumEntry<ExitCountryPhase>, 3> enumEntries(ExitCountryPhase)
{
    return {{{ExitCountryPhase::hidden, "hidden", "hidden"},
             {ExitCountryPhase::probing, "probing", "probing"},
             {ExitCountryPhase::ready, "ready", "ready"}}};
}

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
constexpr std::string_view enumTypeName(DialReason)
{
    return "DialReason";
}
constexpr std::array<EnumEntry<DialReason>, 9> enumEntries(DialReason)
{
    return {{{DialReason::dnsResolveFailed, "dnsResolveFailed", "dnsResolveFailed"},
             {DialReason::connectionRefused, "connectionRefused", "connectionRefused"},
             {DialReason::connectionReset, "connectionReset", "connectionReset"},
             {DialReason::ioTimeout, "ioTimeout", "ioTimeout"},
             {DialReason::networkUnreachable, "networkUnreachable", "networkUnreachable"},
             {DialReason::noRouteToHost, "noRouteToHost", "noRouteToHost"},
             {DialReason::deadlineExceeded, "deadlineExceeded", "deadlineExceeded"},
             {DialReason::canceled, "canceled", "canceled"},
             {DialReason::other, "other", "other"}}};
}

// Outbound kind of a failed core dial.
enum class DialOutbound { direct, reject, proxy };
constexpr std::string_view enumTypeName(DialOutbound)
{
    return "DialOutbound";
}
constexpr std::array<EnumEntry<DialOutbound>, 3> enumEntries(DialOutbound)
{
    return {{{DialOutbound::direct, "direct", "direct"},
             {DialOutbound::reject, "reject", "reject"},
             {DialOutbound::proxy, "proxy", "proxy"}}};
}

// Transport of a failed core dial.
enum class DialTransport { tcp, udp, other };
constexpr std::string_view enumTypeName(DialTransport)
{
    return "DialTransport";
}
constexpr std::array<EnumEntry<DialTransport>, 3> enumEntries(DialTransport)
{
    return {{{DialTransport::tcp, "tcp", "tcp"},
             {DialTransport::udp, "udp", "udp"},
             {DialTransport::other, "other", "other"}}};
}

// Repair step for the GLOBAL group in global mode.
enum class GlobalFix { none, replayUserPick, reseed };
constexpr std::string_view enumTypeName(GlobalFix)
{
    return "GlobalFix";
}
constexpr std::array<EnumEntry<GlobalFix>, 3> enumEntries(GlobalFix)
{
    return {{{GlobalFix::none, "none", "none"},
             {GlobalFix::replayUserPick, "replayUserPick", "replayUserPick"},
             {GlobalFix::reseed, "reseed", "reseed"}}};
}

// Why a remote-configuration source mode was chosen for a user.
enum class OssModeReason { userRecord, cachedFallback, defaultFallback, pendingSync, noRecordDefault };
constexpr std::string_view enumTypeName(OssModeReason)
{
    return "OssModeReason";
}
constexpr std::array<EnumEntry<OssModeReason>, 5> enumEntries(OssModeReason)
{
    return {{{OssModeReason::userRecord, "userRecord", "userRecord"},
             {OssModeReason::cachedFallback, "cachedFallback", "cachedFallback"},
             {OssModeReason::defaultFallback, "defaultFallback", "defaultFallback"},
             {OssModeReason::pendingSync, "pendingSync", "pendingSync"},
             {OssModeReason::noRecordDefault, "noRecordDefault", "noRecordDefault"}}};
}
template <typename E>
concept ModelEnum = std::is_enum_v<E> && requires(E e)
{
    enumEntries(e);
    enumTypeName(e);
};

template <ModelEnum E> constexpr auto enumValues()
{
    constexpr auto entries = enumEntries(E{});
    std::array<E, entries.size()> out{};
    for (size_t i = 0; i < entries.size(); ++i)
        out[i] = entries[i].value;
    return out;
}

template <ModelEnum E> constexpr const EnumEntry<E> &enumEntry(E value)
{
    // Entries are in declaration order and enumerators have their default values, so the value is the index.
    static constexpr auto entries = enumEntries(E{});
    return entries[size_t(value)];
}

inline QString fromView(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The value's own name ("fakeIp").
template <ModelEnum E> QString valueName(E value)
{
    return fromView(enumEntry(value).name);
}
// The diagnostic text form ("DnsMode.fakeIp").
template <ModelEnum E> QString toString(E value)
{
    return fromView(enumTypeName(E{})) + QLatin1Char('.') + valueName(value);
}
// The stored text ("fake-ip").
template <ModelEnum E> QString toJsonName(E value)
{
    return fromView(enumEntry(value).json);
}
template <ModelEnum E> std::optional<E> fromJsonName(QStringView text)
{
    for (const auto &entry : enumEntries(E{}))
        if (text == QLatin1String(entry.json.data(), qsizetype(entry.json.size())))
            return entry.value;
    return std::nullopt;
}
template <ModelEnum E> std::optional<E> fromValueName(QStringView text)
{
    for (const auto &entry : enumEntries(E{}))
        if (text == QLatin1String(entry.name.data(), qsizetype(entry.name.size())))
            return entry.value;
    return std::nullopt;
}

// The hooks of the strict JSON readers.
template <ModelEnum E> std::optional<E> enumFromJsonText(E, QStringView text)
{
    return fromJsonName<E>(text);
}
template <ModelEnum E> QStringList enumJsonTexts(E)
{
    QStringList out;
    for (const auto &entry : enumEntries(E{}))
        out.push_back(fromView(entry.json));
    return out;
}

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
