#pragma once

#include "models/clash_config.h"
#include "models/profile.h"

// The client's whole persistent configuration and its part records.
namespace vesk::models {

struct AppSettingProps {
    // Language, optional script and country joined by "_" or "-"; none means zh_CN.
    std::optional<QString> locale;
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = true;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    bool logCapture = false;
    RecoveryStrategy recoveryStrategy = RecoveryStrategy::compatible;

    static QString defaultTestUrl();
    // None gives the defaults; an object's errors reach the caller.
    static std::expected<AppSettingProps, QString> safeFromJson(const Json *value);
    VESK_JSON_RECORD(AppSettingProps)
};

struct AccessControl {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QStringList acceptList;
    QStringList rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    VESK_JSON_RECORD(AccessControl)
};

struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = true;
    bool allowBypass = true;
    AccessControl accessControl;

    VESK_JSON_RECORD(VpnProps)
};

struct NetworkProps {
    bool systemProxy = true;
    QStringList bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;

    // Private ranges are listed one prefix each: a pattern such as "172.2*" would also match public addresses.
    static QStringList defaultBypassDomain();
    VESK_JSON_RECORD(NetworkProps)
};

struct TextScale {
    bool enable = false;
    // Clamped to 0.8 to 1.4 where it is used.
    double scale = 1.0;

    VESK_JSON_RECORD(TextScale)
};

struct ThemeProps {
    std::optional<qint64> primaryColor;
    QList<qint64> primaryColors = defaultPrimaryColors();
    // The record keeps a stored "system"; the preferences store resolves it to light or dark when it loads.
    ThemeMode themeMode = ThemeMode::light;
    DynamicSchemeVariant schemeVariant = DynamicSchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    static QList<qint64> defaultPrimaryColors();
    // None, or an object that cannot be read, gives the default theme.
    static ThemeProps safeFromJson(const Json *value);
    VESK_JSON_RECORD(ThemeProps)
};

// The default theme, shared.
const ThemeProps &defaultThemeProps();

struct ProxiesStyle {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    // Group-name pattern to icon; the first matching entry in map order wins.
    TextMap iconMap;

    VESK_JSON_RECORD(ProxiesStyle)
};

struct WindowProps {
    double width = 0.0;
    double height = 0.0;
    std::optional<double> top;
    std::optional<double> left;

    VESK_JSON_RECORD(WindowProps)
};

struct Script {
    QString id;
    QString label;
    QString content;

    VESK_JSON_RECORD(Script)
};

struct ScriptProps {
    std::optional<QString> currentId;
    QList<Script> scripts;

    // The first script with the current id.
    const Script *currentScript() const;
    // The current id when a script has it.
    std::optional<QString> realId() const;
    VESK_JSON_RECORD(ScriptProps)
};

// The WebDAV backup account. The password is a secret: it is read from older documents but never written, and the
// text form masks it; the preferences store keeps it in the secure store.
struct DAV {
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    // Whether the document held a password in the clear (which must move to the secure store).
    static bool hasStoredPassword(const Json &davObject);
    VESK_JSON_RECORD(DAV)
};

struct HotKeyAction {
    HotAction action = HotAction::start;
    // USB HID usage code of the physical key.
    std::optional<qint64> key;
    OrderedSet<KeyboardModifier> modifiers;

    // Only actions with a key and a modifier become system-wide hotkeys.
    bool isRegistrable() const { return key.has_value() && !modifiers.isEmpty(); }
    VESK_JSON_RECORD(HotKeyAction)
};

struct Config {
    AppSettingProps appSetting;
    QList<Profile> profiles;
    QList<HotKeyAction> hotKeyActions;
    std::optional<QString> currentProfileId;
    bool overrideDns = false;
    std::optional<DAV> dav;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = defaultThemeProps();
    ProxiesStyle proxiesStyle;
    WindowProps windowProps;
    ClashConfig patchClashConfig;
    ScriptProps scriptProps;
    // Process name to routing target.
    TextMap appRoutingRules;

    // Reads a stored document after moving the legacy top-level access control into "vpnProps". Errors name their
    // key path below `rootPath` ("config.profiles[3].url: expected string").
    static std::expected<Config, QString> compatibleFromJson(Json document, const QString &rootPath = {});
    // The profile named by currentProfileId, if any.
    const Profile *currentProfile() const { return getProfile(profiles, currentProfileId); }
    VESK_JSON_RECORD(Config)
};

} // namespace vesk::models
