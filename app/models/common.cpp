#include "models/common.h"

#include "runtime/clock.h"

namespace vesk::models {

// ---- Log

QString Log::formatLogDateTime(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

Log Log::app(const QString &payload)
{
    return {LogLevel::app, payload, formatLogDateTime(Clock::instance().now())};
}

Log Log::read(const json::Reader &in)
{
    Log r;
    // A line of a level this build does not know is still shown, as the client's own.
    if (const Json *level = in.find("LogLevel"))
        r.logLevel =
            fromJsonName<LogLevel>(json::readText(*level, json::Where(in, "LogLevel"))).value_or(LogLevel::app);
    r.payload = in.text("Payload");
    r.dateTime = formatLogDateTime(Clock::instance().now());
    return r;
}

Json Log::toJson() const
{
    Json j = Json::object();
    j["LogLevel"] = enumJson(logLevel);
    j["Payload"] = payload;
    j["dateTime"] = dateTime;
    return j;
}

QString Log::toString() const
{
    return TextForm("Log")("logLevel", logLevel)("payload", payload)("dateTime", dateTime);
}

// ---- Metadata and Connection

Metadata Metadata::read(const json::Reader &in)
{
    Metadata r;
    r.uid = in.integer("uid", 0);
    r.network = in.requiredText("network");
    r.sourceIP = in.requiredText("sourceIP");
    r.sourcePort = in.requiredText("sourcePort");
    r.destinationIP = in.requiredText("destinationIP");
    r.destinationPort = in.requiredText("destinationPort");
    r.host = in.requiredText("host");
    r.process = in.requiredText("process");
    r.remoteDestination = in.requiredText("remoteDestination");
    return r;
}

Json Metadata::toJson() const
{
    Json j = Json::object();
    j["uid"] = uid;
    j["network"] = network;
    j["sourceIP"] = sourceIP;
    j["sourcePort"] = sourcePort;
    j["destinationIP"] = destinationIP;
    j["destinationPort"] = destinationPort;
    j["host"] = host;
    j["process"] = process;
    j["remoteDestination"] = remoteDestination;
    return j;
}

QString Metadata::toString() const
{
    return TextForm("Metadata")("uid", uid)("network", network)("sourceIP", sourceIP)("sourcePort", sourcePort)(
        "destinationIP", destinationIP)("destinationPort", destinationPort)("host", host)("process", process)(
        "remoteDestination", remoteDestination);
}

namespace {
Json numberJson(const std::optional<double> &n)
{
    if (!n)
        return nullptr;
    // Whole counts go back as integers, as the core sent them.
    if (*n == std::trunc(*n) && std::abs(*n) < 9.0e15)
        return qint64(*n);
    return *n;
}
} // namespace

QString Connection::desc() const
{
    QStringList hostParts;
    if (!metadata.host.isEmpty())
        hostParts << metadata.host;
    if (!metadata.destinationIP.isEmpty())
        hostParts << metadata.destinationIP;
    return metadata.network + QStringLiteral("://") + hostParts.join(QLatin1Char('/')) + QLatin1Char(':') +
           metadata.destinationPort;
}

Connection Connection::read(const json::Reader &in)
{
    Connection r;
    r.id = in.requiredText("id");
    r.upload = in.optReal("upload");
    r.download = in.optReal("download");
    r.start = in.requiredDateTime("start");
    r.metadata = in.requiredRecord<Metadata>("metadata");
    if (!in.find("chains"))
        in.failMissing("chains");
    r.chains = in.texts("chains");
    return r;
}

Json Connection::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["upload"] = numberJson(upload);
    j["download"] = numberJson(download);
    j["start"] = json::formatDateTime(start);
    j["metadata"] = metadata.toJson();
    j["chains"] = models::toJson(chains);
    return j;
}

QString Connection::toString() const
{
    return TextForm("Connection")("id", id)("upload", upload)("download", download)("start", start)(
        "metadata", metadata)("chains", chains);
}

QList<Log> LogsState::list() const
{
    const QString q = query.toLower();
    QList<Log> out;
    for (const Log &log : logs) {
        const QString level = valueName(log.logLevel);
        if (!keywords.isEmpty() && !keywords.contains(level))
            continue;
        if (log.payload.toLower().contains(q) || level.contains(q))
            out.push_back(log);
    }
    return out;
}

QString LogsState::toString() const
{
    return TextForm("LogsState")("logs", logs)("keywords", keywords)("query", query)("loading", loading);
}

// ---- Group and Proxy

Proxy Proxy::read(const json::Reader &in)
{
    return {in.requiredText("name"), in.requiredText("type"), in.optText("now")};
}

Json Proxy::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["type"] = type;
    j["now"] = models::toJson(now);
    return j;
}

QString Proxy::toString() const
{
    return TextForm("Proxy")("name", name)("type", type)("now", now);
}

QString Group::getCurrentSelectedName(const QString &userChoice) const
{
    const QString current = now.value_or(QString());
    if (isComputedSelected(type))
        return current.isEmpty() ? userChoice : current;
    return userChoice.isEmpty() ? current : userChoice;
}

Group Group::read(const json::Reader &in)
{
    Group r;
    r.type = in.requiredEnumeration<GroupType>("type");
    r.all = in.records<Proxy>("all");
    r.now = in.optText("now");
    r.hidden = in.optBoolean("hidden");
    r.testUrl = in.optText("testUrl");
    r.icon = in.text("icon");
    r.name = in.requiredText("name");
    return r;
}

Json Group::toJson() const
{
    Json j = Json::object();
    j["type"] = enumJson(type);
    j["all"] = recordsJson(all);
    j["now"] = models::toJson(now);
    j["hidden"] = models::toJson(hidden);
    j["testUrl"] = models::toJson(testUrl);
    j["icon"] = icon;
    j["name"] = name;
    return j;
}

QString Group::toString() const
{
    return TextForm("Group")("type", type)("all", all)("now", now)("hidden", hidden)("testUrl", testUrl)("icon", icon)(
        "name", name);
}

const Group *getGroup(const QList<Group> &groups, const QString &name)
{
    for (const Group &g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// ---- Traffic

namespace {
struct UnitStep {
    qint64 divisor;
    TrafficUnit unit;
};

UnitStep unitFor(qint64 bytes)
{
    if (bytes > (qint64(1) << 40))
        return {qint64(1) << 40, TrafficUnit::TB};
    if (bytes > (qint64(1) << 30))
        return {qint64(1) << 30, TrafficUnit::GB};
    if (bytes > (qint64(1) << 20))
        return {qint64(1) << 20, TrafficUnit::MB};
    if (bytes > 1024)
        return {1024, TrafficUnit::KB};
    return {1, TrafficUnit::B};
}
} // namespace

QString formatTrafficNumber(qint64 bytes, int decimals)
{
    // Exact integer arithmetic: the shown number is bytes / divisor, which binary floating point would round halves
    // of (1.125 → "1.12") to even.
    const UnitStep step = unitFor(bytes);
    __int128 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = bytes < 0;
    const __int128 magnitude = negative ? -__int128(bytes) : __int128(bytes);
    const __int128 scaled = (magnitude * scale * 2 + step.divisor) / (__int128(step.divisor) * 2);
    QString text = QString::number(qint64(scaled / scale));
    if (decimals > 0) {
        QString fraction = QString::number(qint64(scaled % scale)).rightJustified(decimals, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (!fraction.isEmpty())
            text += QLatin1Char('.') + fraction;
    }
    return negative && text != QLatin1String("0") ? QLatin1Char('-') + text : text;
}

TrafficValueShow TrafficValue::trafficValueShow() const
{
    const UnitStep step = unitFor(value);
    return {double(value) / double(step.divisor), step.unit};
}

QString TrafficValue::showValue() const
{
    return formatTrafficNumber(value, 2);
}

QString TrafficValue::showUnit() const
{
    return valueName(unitFor(value).unit);
}

QString TrafficValue::show() const
{
    return showValue() + QLatin1Char(' ') + showUnit();
}

QString TrafficValue::shortShow() const
{
    return formatTrafficNumber(value, 1) + QLatin1Char(' ') + showUnit();
}

QString TrafficValue::toString() const
{
    return showValue() + showUnit();
}

Traffic Traffic::now(qint64 up, qint64 down)
{
    return {Clock::instance().now().toMSecsSinceEpoch(), {up}, {down}};
}

std::expected<Traffic, QString> Traffic::fromMap(const Json &object, qint64 nowMs)
{
    try {
        json::Reader in(object);
        const auto count = [&](std::string_view key) -> qint64 {
            const Json *v = in.find(key);
            return v ? json::readStrictInteger(*v, json::Where(in, key)) : 0;
        };
        return Traffic{nowMs, {count("up")}, {count("down")}};
    } catch (const json::ReadError &e) {
        return std::unexpected(e.text());
    }
}

QString Traffic::toString() const
{
    return up.toString() + QStringLiteral("↑ ") + down.toString() + QStringLiteral("↓");
}

// ---- ExternalProvider

ExternalProvider ExternalProvider::read(const json::Reader &in)
{
    ExternalProvider r;
    r.name = in.requiredText("name");
    r.type = in.requiredText("type");
    r.path = in.optText("path");
    r.count = in.requiredInteger("count");
    auto info = subscriptionInfoFormCore(in.find("subscription-info"));
    if (!info)
        throw json::ReadError(in.pathOf("subscription-info"), info.error());
    r.subscriptionInfo = *info;
    r.isUpdating = in.boolean("isUpdating", false);
    r.vehicleType = in.requiredText("vehicle-type");
    r.updateAt = in.requiredDateTime("update-at");
    return r;
}

Json ExternalProvider::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["type"] = type;
    j["path"] = models::toJson(path);
    j["count"] = count;
    j["subscription-info"] = subscriptionInfo ? subscriptionInfo->toJson() : Json(nullptr);
    j["isUpdating"] = isUpdating;
    j["vehicle-type"] = vehicleType;
    j["update-at"] = json::formatDateTime(updateAt);
    return j;
}

QString ExternalProvider::toString() const
{
    return TextForm("ExternalProvider")("name", name)("type", type)("path", path)("count", count)(
        "subscriptionInfo", subscriptionInfo)("isUpdating", isUpdating)("vehicleType", vehicleType)("updateAt",
                                                                                                    updateAt);
}

// ---- Navigation and DNS

QString NavigationItem::toString() const
{
    return TextForm("NavigationItem")("icon", icon)("label", label)("description", description)("view", view)(
        "keep", keep)("path", path)("modes", modes);
}

QString DnsAnswer::typeName() const
{
    switch (type) {
    case 1:
        return QStringLiteral("A");
    case 2:
        return QStringLiteral("NS");
    case 5:
        return QStringLiteral("CNAME");
    case 15:
        return QStringLiteral("MX");
    case 16:
        return QStringLiteral("TXT");
    case 28:
        return QStringLiteral("AAAA");
    default:
        return QStringLiteral("TYPE") + QString::number(type);
    }
}

QString DnsAnswer::toString() const
{
    return TextForm("DnsAnswer")("type", type)("data", data)("ttl", ttl);
}

QString DnsQueryResult::toString() const
{
    return TextForm("DnsQueryResult")("answers", answers)("message", message);
}

} // namespace vesk::models
