/*
 * Ties the records of the persistent configuration to their JSON keys through constexpr field
 * tables, and adds the defaults and lookups that a table cannot express. A table is declared first
 * and then handed to the macro line that defines the record's JSON members, so that order has to
 * stay. A full load enters at Config::compatibleFromJson, which rearranges the legacy layout and
 * then reads the document by the Config table, from where the nested records are read by their own
 * tables. Read errors come back as text in std::expected, except where a reader chooses to fall
 * back to defaults.
 */
#include "models/config.h"
#include "runtime/record_fields.h"

namespace vesk::models {

using record::describe;
using record::field;

// ---- AppSettingProps

QString AppSettingProps::defaultTestUrl()
{
    // The endpoint answers with status 204 and no body, so a test costs almost no traffic.
    return QStringLiteral("http://www.gstatic.com/generate_204");
}

std::expected<AppSettingProps, QString> AppSettingProps::safeFromJson(const Json *value)
{
    // A null pointer (no such key) and a JSON null count alike as "nothing stored". A value that
    // is present but unreadable still fails, unlike in ThemeProps::safeFromJson.
    if (!value || value->is_null())
        return AppSettingProps{};
    return fromJson(*value);
}

namespace {
using A = AppSettingProps;
// The strings are the stored format: a member can be renamed freely, but a changed string no
// longer finds what existing documents hold under the old key.
constexpr auto appSettingFields = describe(
    "AppSettingProps", field("locale", &A::locale), field("onlyStatisticsProxy", &A::onlyStatisticsProxy),
    field("autoLaunch", &A::autoLaunch), field("silentLaunch", &A::silentLaunch), field("autoRun", &A::autoRun),
    field("openLogs", &A::openLogs), field("closeConnections", &A::closeConnections), field("testUrl", &A::testUrl),
    field("isAnimateToPage", &A::isAnimateToPage), field("autoCheckUpdate", &A::autoCheckUpdate),
    field("showLabel", &A::showLabel), field("disclaimerAccepted", &A::disclaimerAccepted),
    field("minimizeOnExit", &A::minimizeOnExit), field("hidden", &A::hidden), field("developerMode", &A::developerMode),
    field("logCapture", &A::logCapture), field("recoveryStrategy", &A::recoveryStrategy));
} // namespace

VESK_DEFINE_JSON_RECORD(AppSettingProps, appSettingFields)

// ---- AccessControl, VpnProps, NetworkProps

namespace {
constexpr auto accessControlFields =
    describe("AccessControl", field("enable", &AccessControl::enable), field("mode", &AccessControl::mode),
             field("acceptList", &AccessControl::acceptList), field("rejectList", &AccessControl::rejectList),
             field("sort", &AccessControl::sort), field("isFilterSystemApp", &AccessControl::isFilterSystemApp),
             field("isFilterNonInternetApp", &AccessControl::isFilterNonInternetApp));

// compatibleFromJson writes the legacy access control under "accessControl" inside "vpnProps", so
// this key and the one used there must stay the same.
constexpr auto vpnFields =
    describe("VpnProps", field("enable", &VpnProps::enable), field("systemProxy", &VpnProps::systemProxy),
             field("ipv6", &VpnProps::ipv6), field("allowBypass", &VpnProps::allowBypass),
             field("accessControl", &VpnProps::accessControl));
} // namespace

VESK_DEFINE_JSON_RECORD(AccessControl, accessControlFields)
VESK_DEFINE_JSON_RECORD(VpnProps, vpnFields)

QStringList NetworkProps::defaultBypassDomain()
{
    QStringList list = {
        QStringLiteral("*zhihu.com"), QStringLiteral("*zhimg.com"),    QStringLiteral("*jd.com"),
        QStringLiteral("*baidu.com"), QStringLiteral("*bilibili.com"), QStringLiteral("localhost"),
        QStringLiteral("*.local"),    QStringLiteral("127.*"),         QStringLiteral("10.*"),
    };
    for (int second = 16; second <= 31; ++second)
        list.push_back(QStringLiteral("172.%1.*").arg(second));
    list.push_back(QStringLiteral("192.168.*"));
    return list;
}

namespace {
constexpr auto networkFields =
    describe("NetworkProps", field("systemProxy", &NetworkProps::systemProxy),
             field("bypassDomain", &NetworkProps::bypassDomain), field("routeMode", &NetworkProps::routeMode),
             field("autoSetSystemDns", &NetworkProps::autoSetSystemDns));
} // namespace

VESK_DEFINE_JSON_RECORD(NetworkProps, networkFields)

// ---- Theme, style, window

namespace {
constexpr auto textScaleFields =
    describe("TextScale", field("enable", &TextScale::enable), field("scale", &TextScale::scale));
} // namespace

VESK_DEFINE_JSON_RECORD(TextScale, textScaleFields)

QList<qint64> ThemeProps::defaultPrimaryColors()
{
    // These values exceed 2147483647, the largest 32-bit signed integer, so they need the 64-bit
    // element type.
    return {4286141768, 4278430196, 4294967040, 4290496972, 4289450903, 4292395203, 4284896144};
}

ThemeProps ThemeProps::safeFromJson(const Json *value)
{
    if (!value || value->is_null())
        return defaultThemeProps();
    // The error text is dropped on purpose of the fallback: one unreadable member discards the
    // whole stored theme, not just that member.
    auto r = fromJson(*value);
    return r ? *r : defaultThemeProps();
}

namespace {
constexpr auto themeFields = describe(
    "ThemeProps", field("primaryColor", &ThemeProps::primaryColor), field("primaryColors", &ThemeProps::primaryColors),
    field("themeMode", &ThemeProps::themeMode), field("schemeVariant", &ThemeProps::schemeVariant),
    field("pureBlack", &ThemeProps::pureBlack), field("textScale", &ThemeProps::textScale));
} // namespace

VESK_DEFINE_JSON_RECORD(ThemeProps, themeFields)

const ThemeProps &defaultThemeProps()
{
    // Built on the first call, so it is ready even when a Config is default-constructed during
    // static initialisation elsewhere; Config copies its initial theme from here.
    static const ThemeProps value;
    return value;
}

namespace {
constexpr auto proxiesStyleFields =
    describe("ProxiesStyle", field("type", &ProxiesStyle::type), field("sortType", &ProxiesStyle::sortType),
             field("layout", &ProxiesStyle::layout), field("iconStyle", &ProxiesStyle::iconStyle),
             field("cardType", &ProxiesStyle::cardType), field("iconMap", &ProxiesStyle::iconMap));

// The position is optional, so a window never placed (none) stays distinct from one placed at 0,
// 0.
constexpr auto windowFields =
    describe("WindowProps", field("width", &WindowProps::width), field("height", &WindowProps::height),
             field("top", &WindowProps::top), field("left", &WindowProps::left));
} // namespace

VESK_DEFINE_JSON_RECORD(ProxiesStyle, proxiesStyleFields)
VESK_DEFINE_JSON_RECORD(WindowProps, windowFields)

// ---- Scripts, DAV, hotkeys

namespace {
// All three are required: a script without an id could not be selected by currentScript, so such
// an entry is an error rather than a script with empty fields.
constexpr auto scriptFields =
    describe("Script", field("id", &Script::id).required(), field("label", &Script::label).required(),
             field("content", &Script::content).required());

constexpr auto scriptPropsFields =
    describe("ScriptProps", field("currentId", &ScriptProps::currentId), field("scripts", &ScriptProps::scripts));
} // namespace

VESK_DEFINE_JSON_RECORD(Script, scriptFields)
VESK_DEFINE_JSON_RECORD(ScriptProps, scriptPropsFields)

const Script *ScriptProps::currentScript() const
{
    if (!currentId)
        return nullptr;
    // With duplicate ids the first script wins, and an id that no script has ends in null. The
    // pointer refers into `scripts` and is good only until that list is changed or destroyed.
    for (const Script &s : scripts)
        if (s.id == *currentId)
            return &s;
    return nullptr;
}

std::optional<QString> ScriptProps::realId() const
{
    // Filters out a dangling choice: with currentId "b" and only a script "a" stored, the result
    // is none although currentId itself still holds "b".
    return currentScript() ? currentId : std::nullopt;
}

bool DAV::hasStoredPassword(const Json &davObject)
{
    // Only the key's presence counts, so a password stored as an empty string or null also gives
    // true.
    return davObject.is_object() && davObject.contains("password");
}

namespace {
QString maskedSecret(const QString &)
{
    // The argument is ignored, so the text shows neither the length of the password nor whether
    // there is one.
    return QStringLiteral("******");
}

// The password never goes into the document.
constexpr auto davFields =
    describe("DAV", field("uri", &DAV::uri).required(), field("user", &DAV::user).required(),
             field("password", &DAV::password).notWritten().textWith(maskedSecret), field("fileName", &DAV::fileName));

// Only the action is required. An entry without a key or modifiers still loads, and isRegistrable
// then keeps it from becoming a system-wide hotkey.
constexpr auto hotKeyFields = describe("HotKeyAction", field("action", &HotKeyAction::action).required(),
                                       field("key", &HotKeyAction::key), field("modifiers", &HotKeyAction::modifiers));
} // namespace

VESK_DEFINE_JSON_RECORD(DAV, davFields)
VESK_DEFINE_JSON_RECORD(HotKeyAction, hotKeyFields)

// ---- Config

std::expected<Config, QString> Config::compatibleFromJson(Json document, const QString &rootPath)
{
    // Older documents kept access control at the top level. A legacy value of the wrong shape is ignored.
    if (document.is_object()) {
        // The document was taken by value, so the edits below stay local to this call. A document
        // that is not an object skips them and is left for the read at the end to judge.
        auto legacy = document.find("accessControl");
        if (legacy != document.end() && legacy->is_object()) {
            Json moved = *legacy;
            auto on = document.find("isAccessControl");
            // The old layout kept the switch beside the object, in "isAccessControl". It replaces
            // any "enable" inside the object; without the old key, null is put there.
            moved["enable"] = on != document.end() ? *on : Json(nullptr);
            auto vpn = document.find("vpnProps");
            // The move needs an existing "vpnProps" object; without one the legacy value is
            // dropped. Where both exist, the legacy value replaces the nested one:
            // "isAccessControl": true, "accessControl": {"sort": X} and "vpnProps": {} give
            // "vpnProps": {"accessControl": {"sort": X, "enable": true}}.
            if (vpn != document.end() && vpn->is_object())
                (*vpn)["accessControl"] = std::move(moved);
        }
    }
    return json::read<Config>(document, rootPath);
}

namespace {
// A damaged theme falls back to the default theme; a value that is not an object at all fails.
constexpr auto configFields =
    describe("Config", field("appSetting", &Config::appSetting), field("profiles", &Config::profiles),
             field("hotKeyActions", &Config::hotKeyActions), field("currentProfileId", &Config::currentProfileId),
             field("overrideDns", &Config::overrideDns), field("dav", &Config::dav),
             field("networkProps", &Config::networkProps), field("vpnProps", &Config::vpnProps),
             field("themeProps", &Config::themeProps).lenient(), field("proxiesStyle", &Config::proxiesStyle),
             field("windowProps", &Config::windowProps), field("patchClashConfig", &Config::patchClashConfig),
             field("scriptProps", &Config::scriptProps), field("appRoutingRules", &Config::appRoutingRules));
} // namespace

VESK_DEFINE_JSON_RECORD(Config, configFields)

} // namespace vesk::models
