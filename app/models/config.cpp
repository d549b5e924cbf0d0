#include "models/config.h"

namespace vesk::models {

// ---- AppSettingProps

QString AppSettingProps::defaultTestUrl()
{
    return QStringLiteral("http://www.gstatic.com/generate_204");
}

std::expected<AppSettingProps, QString> AppSettingProps::safeFromJson(const Json *value)
{
    if (!value || value->is_null())
        return AppSettingProps{};
    return fromJson(*value);
}

AppSettingProps AppSettingProps::read(const json::Reader &in)
{
    AppSettingProps r;
    r.locale = in.optText("locale");
    r.onlyStatisticsProxy = in.boolean("onlyStatisticsProxy", r.onlyStatisticsProxy);
    r.autoLaunch = in.boolean("autoLaunch", r.autoLaunch);
    r.silentLaunch = in.boolean("silentLaunch", r.silentLaunch);
    r.autoRun = in.boolean("autoRun", r.autoRun);
    r.openLogs = in.boolean("openLogs", r.openLogs);
    r.closeConnections = in.boolean("closeConnections", r.closeConnections);
    r.testUrl = in.text("testUrl", r.testUrl);
    r.isAnimateToPage = in.boolean("isAnimateToPage", r.isAnimateToPage);
    r.autoCheckUpdate = in.boolean("autoCheckUpdate", r.autoCheckUpdate);
    r.showLabel = in.boolean("showLabel", r.showLabel);
    r.disclaimerAccepted = in.boolean("disclaimerAccepted", r.disclaimerAccepted);
    r.minimizeOnExit = in.boolean("minimizeOnExit", r.minimizeOnExit);
    r.hidden = in.boolean("hidden", r.hidden);
    r.developerMode = in.boolean("developerMode", r.developerMode);
    r.logCapture = in.boolean("logCapture", r.logCapture);
    r.recoveryStrategy = in.enumeration("recoveryStrategy", r.recoveryStrategy);
    return r;
}

Json AppSettingProps::toJson() const
{
    Json j = Json::object();
    j["locale"] = models::toJson(locale);
    j["onlyStatisticsProxy"] = onlyStatisticsProxy;
    j["autoLaunch"] = autoLaunch;
    j["silentLaunch"] = silentLaunch;
    j["autoRun"] = autoRun;
    j["openLogs"] = openLogs;
    j["closeConnections"] = closeConnections;
    j["testUrl"] = testUrl;
    j["isAnimateToPage"] = isAnimateToPage;
    j["autoCheckUpdate"] = autoCheckUpdate;
    j["showLabel"] = showLabel;
    j["disclaimerAccepted"] = disclaimerAccepted;
    j["minimizeOnExit"] = minimizeOnExit;
    j["hidden"] = hidden;
    j["developerMode"] = developerMode;
    j["logCapture"] = logCapture;
    j["recoveryStrategy"] = enumJson(recoveryStrategy);
    return j;
}

QString AppSettingProps::toString() const
{
    return TextForm("AppSettingProps")("locale", locale)("onlyStatisticsProxy", onlyStatisticsProxy)(
        "autoLaunch", autoLaunch)("silentLaunch", silentLaunch)("autoRun", autoRun)("openLogs", openLogs)(
        "closeConnections", closeConnections)("testUrl", testUrl)("isAnimateToPage", isAnimateToPage)(
        "autoCheckUpdate", autoCheckUpdate)("showLabel", showLabel)("disclaimerAccepted", disclaimerAccepted)(
        "minimizeOnExit", minimizeOnExit)("hidden", hidden)("developerMode", developerMode)("logCapture", logCapture)(
        "recoveryStrategy", recoveryStrategy);
}

// ---- AccessControl, VpnProps, NetworkProps

AccessControl AccessControl::read(const json::Reader &in)
{
    AccessControl r;
    r.enable = in.boolean("enable", r.enable);
    r.mode = in.enumeration("mode", r.mode);
    r.acceptList = in.texts("acceptList");
    r.rejectList = in.texts("rejectList");
    r.sort = in.enumeration("sort", r.sort);
    r.isFilterSystemApp = in.boolean("isFilterSystemApp", r.isFilterSystemApp);
    r.isFilterNonInternetApp = in.boolean("isFilterNonInternetApp", r.isFilterNonInternetApp);
    return r;
}

Json AccessControl::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["mode"] = enumJson(mode);
    j["acceptList"] = models::toJson(acceptList);
    j["rejectList"] = models::toJson(rejectList);
    j["sort"] = enumJson(sort);
    j["isFilterSystemApp"] = isFilterSystemApp;
    j["isFilterNonInternetApp"] = isFilterNonInternetApp;
    return j;
}

QString AccessControl::toString() const
{
    return TextForm("AccessControl")("enable", enable)("mode", mode)("acceptList", acceptList)(
        "rejectList", rejectList)("sort", sort)("isFilterSystemApp", isFilterSystemApp)("isFilterNonInternetApp",
                                                                                        isFilterNonInternetApp);
}

VpnProps VpnProps::read(const json::Reader &in)
{
    VpnProps r;
    r.enable = in.boolean("enable", r.enable);
    r.systemProxy = in.boolean("systemProxy", r.systemProxy);
    r.ipv6 = in.boolean("ipv6", r.ipv6);
    r.allowBypass = in.boolean("allowBypass", r.allowBypass);
    r.accessControl = in.record("accessControl", r.accessControl);
    return r;
}

Json VpnProps::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["systemProxy"] = systemProxy;
    j["ipv6"] = ipv6;
    j["allowBypass"] = allowBypass;
    j["accessControl"] = accessControl.toJson();
    return j;
}

QString VpnProps::toString() const
{
    return TextForm("VpnProps")("enable", enable)("systemProxy", systemProxy)("ipv6", ipv6)("allowBypass", allowBypass)(
        "accessControl", accessControl);
}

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

NetworkProps NetworkProps::read(const json::Reader &in)
{
    NetworkProps r;
    r.systemProxy = in.boolean("systemProxy", r.systemProxy);
    r.bypassDomain = in.texts("bypassDomain", r.bypassDomain);
    r.routeMode = in.enumeration("routeMode", r.routeMode);
    r.autoSetSystemDns = in.boolean("autoSetSystemDns", r.autoSetSystemDns);
    return r;
}

Json NetworkProps::toJson() const
{
    Json j = Json::object();
    j["systemProxy"] = systemProxy;
    j["bypassDomain"] = models::toJson(bypassDomain);
    j["routeMode"] = enumJson(routeMode);
    j["autoSetSystemDns"] = autoSetSystemDns;
    return j;
}

QString NetworkProps::toString() const
{
    return TextForm("NetworkProps")("systemProxy", systemProxy)("bypassDomain", bypassDomain)("routeMode", routeMode)(
        "autoSetSystemDns", autoSetSystemDns);
}

// ---- Theme, style, window

TextScale TextScale::read(const json::Reader &in)
{
    TextScale r;
    r.enable = in.boolean("enable", r.enable);
    r.scale = in.real("scale", r.scale);
    return r;
}

Json TextScale::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["scale"] = scale;
    return j;
}

QString TextScale::toString() const
{
    return TextForm("TextScale")("enable", enable)("scale", scale);
}

QList<qint64> ThemeProps::defaultPrimaryColors()
{
    return {4286141768, 4278430196, 4294967040, 4290496972, 4289450903, 4292395203, 4284896144};
}

ThemeProps ThemeProps::safeFromJson(const Json *value)
{
    if (!value || value->is_null())
        return defaultThemeProps();
    auto r = fromJson(*value);
    return r ? *r : defaultThemeProps();
}

ThemeProps ThemeProps::read(const json::Reader &in)
{
    ThemeProps r;
    r.primaryColor = in.optInteger("primaryColor");
    if (const Json *colors = in.find("primaryColors")) {
        const json::Where at(in, "primaryColors");
        if (!colors->is_array())
            throw json::ReadError(at.str(), QStringLiteral("expected array"));
        r.primaryColors.clear();
        for (size_t i = 0; i < colors->size(); ++i)
            r.primaryColors.push_back(json::readInteger((*colors)[i], json::Where(at, qsizetype(i))));
    }
    r.themeMode = in.enumeration("themeMode", r.themeMode);
    r.schemeVariant = in.enumeration("schemeVariant", r.schemeVariant);
    r.pureBlack = in.boolean("pureBlack", r.pureBlack);
    r.textScale = in.record("textScale", r.textScale);
    return r;
}

Json ThemeProps::toJson() const
{
    Json j = Json::object();
    j["primaryColor"] = models::toJson(primaryColor);
    j["primaryColors"] = Json(std::vector<qint64>(primaryColors.begin(), primaryColors.end()));
    j["themeMode"] = enumJson(themeMode);
    j["schemeVariant"] = enumJson(schemeVariant);
    j["pureBlack"] = pureBlack;
    j["textScale"] = textScale.toJson();
    return j;
}

QString ThemeProps::toString() const
{
    return TextForm("ThemeProps")("primaryColor", primaryColor)("primaryColors", primaryColors)("themeMode", themeMode)(
        "schemeVariant", schemeVariant)("pureBlack", pureBlack)("textScale", textScale);
}

const ThemeProps &defaultThemeProps()
{
    static const ThemeProps value;
    return value;
}

ProxiesStyle ProxiesStyle::read(const json::Reader &in)
{
    ProxiesStyle r;
    r.type = in.enumeration("type", r.type);
    r.sortType = in.enumeration("sortType", r.sortType);
    r.layout = in.enumeration("layout", r.layout);
    r.iconStyle = in.enumeration("iconStyle", r.iconStyle);
    r.cardType = in.enumeration("cardType", r.cardType);
    r.iconMap = readTextMap(in, "iconMap");
    return r;
}

Json ProxiesStyle::toJson() const
{
    Json j = Json::object();
    j["type"] = enumJson(type);
    j["sortType"] = enumJson(sortType);
    j["layout"] = enumJson(layout);
    j["iconStyle"] = enumJson(iconStyle);
    j["cardType"] = enumJson(cardType);
    j["iconMap"] = models::toJson(iconMap);
    return j;
}

QString ProxiesStyle::toString() const
{
    return TextForm("ProxiesStyle")("type", type)("sortType", sortType)("layout", layout)("iconStyle", iconStyle)(
        "cardType", cardType)("iconMap", iconMap);
}

WindowProps WindowProps::read(const json::Reader &in)
{
    WindowProps r;
    r.width = in.real("width", r.width);
    r.height = in.real("height", r.height);
    r.top = in.optReal("top");
    r.left = in.optReal("left");
    return r;
}

Json WindowProps::toJson() const
{
    Json j = Json::object();
    j["width"] = width;
    j["height"] = height;
    j["top"] = models::toJson(top);
    j["left"] = models::toJson(left);
    return j;
}

QString WindowProps::toString() const
{
    return TextForm("WindowProps")("width", width)("height", height)("top", top)("left", left);
}

// ---- Scripts, DAV, hotkeys

Script Script::read(const json::Reader &in)
{
    return {in.requiredText("id"), in.requiredText("label"), in.requiredText("content")};
}

Json Script::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["label"] = label;
    j["content"] = content;
    return j;
}

QString Script::toString() const
{
    return TextForm("Script")("id", id)("label", label)("content", content);
}

const Script *ScriptProps::currentScript() const
{
    if (!currentId)
        return nullptr;
    for (const Script &s : scripts)
        if (s.id == *currentId)
            return &s;
    return nullptr;
}

std::optional<QString> ScriptProps::realId() const
{
    return currentScript() ? currentId : std::nullopt;
}

ScriptProps ScriptProps::read(const json::Reader &in)
{
    return {in.optText("currentId"), in.records<Script>("scripts")};
}

Json ScriptProps::toJson() const
{
    Json j = Json::object();
    j["currentId"] = models::toJson(currentId);
    j["scripts"] = recordsJson(scripts);
    return j;
}

QString ScriptProps::toString() const
{
    return TextForm("ScriptProps")("currentId", currentId)("scripts", scripts);
}

bool DAV::hasStoredPassword(const Json &davObject)
{
    return davObject.is_object() && davObject.contains("password");
}

DAV DAV::read(const json::Reader &in)
{
    DAV r;
    r.uri = in.requiredText("uri");
    r.user = in.requiredText("user");
    r.password = in.text("password");
    r.fileName = in.text("fileName", r.fileName);
    return r;
}

Json DAV::toJson() const
{
    // The password never goes into the document.
    Json j = Json::object();
    j["uri"] = uri;
    j["user"] = user;
    j["fileName"] = fileName;
    return j;
}

QString DAV::toString() const
{
    return TextForm("DAV")("uri", uri)("user", user)("password", QStringLiteral("******"))("fileName", fileName);
}

HotKeyAction HotKeyAction::read(const json::Reader &in)
{
    HotKeyAction r;
    r.action = in.requiredEnumeration<HotAction>("action");
    r.key = in.optInteger("key");
    if (const Json *mods = in.find("modifiers")) {
        const json::Where at(in, "modifiers");
        if (!mods->is_array())
            throw json::ReadError(at.str(), QStringLiteral("expected array"));
        for (size_t i = 0; i < mods->size(); ++i)
            r.modifiers.insert(json::readEnum<KeyboardModifier>((*mods)[i], json::Where(at, qsizetype(i))));
    }
    return r;
}

Json HotKeyAction::toJson() const
{
    Json j = Json::object();
    j["action"] = enumJson(action);
    j["key"] = models::toJson(key);
    Json mods = Json::array();
    for (KeyboardModifier m : modifiers)
        mods.push_back(toJsonName(m).toStdString());
    j["modifiers"] = std::move(mods);
    return j;
}

QString HotKeyAction::toString() const
{
    return TextForm("HotKeyAction")("action", action)("key", key)("modifiers", modifiers);
}

// ---- Config

std::expected<Config, QString> Config::compatibleFromJson(Json document, const QString &rootPath)
{
    // Older documents kept access control at the top level. A legacy value of the wrong shape is ignored.
    if (document.is_object()) {
        auto legacy = document.find("accessControl");
        if (legacy != document.end() && legacy->is_object()) {
            Json moved = *legacy;
            auto on = document.find("isAccessControl");
            moved["enable"] = on != document.end() ? *on : Json(nullptr);
            auto vpn = document.find("vpnProps");
            if (vpn != document.end() && vpn->is_object())
                (*vpn)["accessControl"] = std::move(moved);
        }
    }
    return json::read<Config>(document, rootPath);
}

Config Config::read(const json::Reader &in)
{
    Config r;
    r.appSetting = in.record("appSetting", r.appSetting);
    r.profiles = in.records<Profile>("profiles");
    r.hotKeyActions = in.records<HotKeyAction>("hotKeyActions");
    r.currentProfileId = in.optText("currentProfileId");
    r.overrideDns = in.boolean("overrideDns", r.overrideDns);
    r.dav = in.optRecord<DAV>("dav");
    r.networkProps = in.record("networkProps", r.networkProps);
    r.vpnProps = in.record("vpnProps", r.vpnProps);
    // A damaged theme falls back to the default theme; a value that is not an object at all fails.
    if (auto theme = in.optObject("themeProps"))
        r.themeProps = ThemeProps::safeFromJson(&theme->json());
    r.proxiesStyle = in.record("proxiesStyle", r.proxiesStyle);
    r.windowProps = in.record("windowProps", r.windowProps);
    r.patchClashConfig = in.record("patchClashConfig", r.patchClashConfig);
    r.scriptProps = in.record("scriptProps", r.scriptProps);
    r.appRoutingRules = readTextMap(in, "appRoutingRules");
    return r;
}

Json Config::toJson() const
{
    Json j = Json::object();
    j["appSetting"] = appSetting.toJson();
    j["profiles"] = recordsJson(profiles);
    j["hotKeyActions"] = recordsJson(hotKeyActions);
    j["currentProfileId"] = models::toJson(currentProfileId);
    j["overrideDns"] = overrideDns;
    j["dav"] = dav ? dav->toJson() : Json(nullptr);
    j["networkProps"] = networkProps.toJson();
    j["vpnProps"] = vpnProps.toJson();
    j["themeProps"] = themeProps.toJson();
    j["proxiesStyle"] = proxiesStyle.toJson();
    j["windowProps"] = windowProps.toJson();
    j["patchClashConfig"] = patchClashConfig.toJson();
    j["scriptProps"] = scriptProps.toJson();
    j["appRoutingRules"] = models::toJson(appRoutingRules);
    return j;
}

QString Config::toString() const
{
    return TextForm("Config")("appSetting", appSetting)("profiles", profiles)("hotKeyActions", hotKeyActions)(
        "currentProfileId", currentProfileId)("overrideDns", overrideDns)("dav", dav)("networkProps", networkProps)(
        "vpnProps", vpnProps)("themeProps", themeProps)("proxiesStyle", proxiesStyle)("windowProps", windowProps)(
        "patchClashConfig", patchClashConfig)("scriptProps", scriptProps)("appRoutingRules", appRoutingRules);
}

} // namespace vesk::models
