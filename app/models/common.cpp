/*
 * Reads and writes the client's shared records and derives the text shown for them. JSON goes
 * through field tables, each defined before the macro that uses it, with custom readers or writers
 * for single fields. Traffic text rests on unitFor, which picks the unit for both the number and
 * its label, so the two agree. Timestamps for logs and traffic samples come from Clock unless the
 * caller supplies them.
 */
#include "models/common.h"

#include "runtime/clock.h"
#include "runtime/record_fields.h"

namespace vesk::models {

using record::describe;
using record::field;

// ---- Log

QString Log::formatLogDateTime(const QDateTime &local)
{
    return formatInAppLogTime(local);
}

Log Log::fromInAppLine(const InAppLogLine &line)
{
    // The switch has no default branch, so the compiler can warn about a level added to
    // InAppLogLine; until it is mapped, such a level shows as app.
    LogLevel level = LogLevel::app;
    switch (line.level) {
    case InAppLogLine::Level::app:
        break;
    case InAppLogLine::Level::debug:
        level = LogLevel::debug;
        break;
    case InAppLogLine::Level::info:
        level = LogLevel::info;
        break;
    case InAppLogLine::Level::warning:
        level = LogLevel::warning;
        break;
    case InAppLogLine::Level::error:
        level = LogLevel::error;
        break;
    }
    return {level, line.payload, line.dateTime};
}

Log Log::app(const QString &payload)
{
    return {LogLevel::app, payload, formatLogDateTime(Clock::instance().now())};
}

namespace {
// A stored "dateTime" is never used: a line is stamped when the client receives it.
QString stampNow(const json::Reader &, std::string_view)
{
    return Log::formatLogDateTime(Clock::instance().now());
}

// A line of a level this build does not know is still shown, as the client's own.
constexpr auto logFields =
    describe("Log", field("LogLevel", &Log::logLevel, "logLevel").lenient(), field("Payload", &Log::payload, "payload"),
             field("dateTime", &Log::dateTime).readWith(stampNow));
} // namespace

VESK_DEFINE_JSON_RECORD(Log, logFields)

// ---- Metadata and Connection

namespace {
constexpr auto metadataFields =
    describe("Metadata", field("uid", &Metadata::uid), field("network", &Metadata::network).required(),
             field("sourceIP", &Metadata::sourceIP).required(), field("sourcePort", &Metadata::sourcePort).required(),
             field("destinationIP", &Metadata::destinationIP).required(),
             field("destinationPort", &Metadata::destinationPort).required(), field("host", &Metadata::host).required(),
             field("process", &Metadata::process).required(),
             field("remoteDestination", &Metadata::remoteDestination).required());
} // namespace

VESK_DEFINE_JSON_RECORD(Metadata, metadataFields)

namespace {
// An absent count becomes null. 1024.0 is written as 1024 and 0.5 stays 0.5. The bound lies below
// 2^53, which keeps the cast to qint64 exact and in range; NaN and infinity fail the test and are
// passed on as doubles.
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

namespace {
constexpr auto connectionFields = describe(
    "Connection", field("id", &Connection::id).required(), field("upload", &Connection::upload).writeWith(numberJson),
    field("download", &Connection::download).writeWith(numberJson), field("start", &Connection::start).required(),
    field("metadata", &Connection::metadata).required(), field("chains", &Connection::chains).required());
} // namespace

VESK_DEFINE_JSON_RECORD(Connection, connectionFields)

QList<Log> LogsState::list() const
{
    // Keywords are level names and any one of them is enough; an empty list lets every level
    // through. The query must then occur in the payload or the level name, and an empty query
    // keeps each remaining line, since contains is true for an empty text.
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

namespace {
constexpr auto proxyFields = describe("Proxy", field("name", &Proxy::name).required(),
                                      field("type", &Proxy::type).required(), field("now", &Proxy::now));
} // namespace

VESK_DEFINE_JSON_RECORD(Proxy, proxyFields)

QString Group::getCurrentSelectedName(const QString &userChoice) const
{
    const QString current = now.value_or(QString());
    // With now A and the user's choice B, a computed group gives A and the others give B. When the
    // preferred one is empty the other stands in, and with both empty the result is empty.
    if (isComputedSelected(type))
        return current.isEmpty() ? userChoice : current;
    return userChoice.isEmpty() ? current : userChoice;
}

namespace {
constexpr auto groupFields =
    describe("Group", field("type", &Group::type).required(), field("all", &Group::all), field("now", &Group::now),
             field("hidden", &Group::hidden), field("testUrl", &Group::testUrl), field("icon", &Group::icon),
             field("name", &Group::name).required());
} // namespace

VESK_DEFINE_JSON_RECORD(Group, groupFields)

const Group *getGroup(const QList<Group> &groups, const QString &name)
{
    // The pointer refers into the caller's list and is valid only until that list changes or goes
    // away. With duplicate names the first one wins.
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
    // The comparisons are strict, so 1024 bytes stay 1024 B and 1025 become KB. A negative count
    // passes none of them and stays in B. The cast before the shift is needed: 1 << 40 does not
    // fit an int.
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
    // 128 bits, because a count near the top of qint64 times 100 and 2 would overflow 64; the
    // widening before the negation below likewise protects the smallest qint64.
    __int128 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = bytes < 0;
    const __int128 magnitude = negative ? -__int128(bytes) : __int128(bytes);
    // Adding half a divisor before the division rounds halves up. 1152 bytes with 2 decimals:
    // (1152 × 100 × 2 + 1024) / 2048 = 113, shown as 1.13. The unit is fixed before rounding, so
    // 1048575 bytes show as 1024 KB and not 1 MB.
    const __int128 scaled = (magnitude * scale * 2 + step.divisor) / (__int128(step.divisor) * 2);
    QString text = QString::number(qint64(scaled / scale));
    if (decimals > 0) {
        // The remainder loses its leading zeros: 105 leaves 5, which must be padded to 05 to give
        // 1.05. Trailing zeros then go, so 150 gives 1.5 and 200 gives 2.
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
    // The number is not rounded here, unlike in showValue: 1152 bytes give 1.125 with KB.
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
    // A ReadError becomes the error text of the result instead of reaching the caller. A missing
    // up or down counts as 0, while a value that is not an integer is an error.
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

namespace {
// The core's list carries the figures under capitalised keys.
std::optional<SubscriptionInfo> coreSubscriptionInfo(const json::Reader &in, std::string_view key)
{
    // The error comes back as a value; throwing it as a ReadError with the key's path makes it
    // fail the surrounding read and say where.
    auto info = subscriptionInfoFormCore(in.find(key));
    if (!info)
        throw json::ReadError(in.pathOf(key), info.error());
    return *info;
}

constexpr auto externalProviderFields = describe(
    "ExternalProvider", field("name", &ExternalProvider::name).required(),
    field("type", &ExternalProvider::type).required(), field("path", &ExternalProvider::path),
    field("count", &ExternalProvider::count).required(),
    field("subscription-info", &ExternalProvider::subscriptionInfo, "subscriptionInfo").readWith(coreSubscriptionInfo),
    field("isUpdating", &ExternalProvider::isUpdating),
    field("vehicle-type", &ExternalProvider::vehicleType, "vehicleType").required(),
    field("update-at", &ExternalProvider::updateAt, "updateAt").required());
} // namespace

VESK_DEFINE_JSON_RECORD(ExternalProvider, externalProviderFields)

// ---- Navigation and DNS

QString NavigationItem::toString() const
{
    return TextForm("NavigationItem")("icon", icon)("label", label)("description", description)("view", view)(
        "keep", keep)("path", path)("modes", modes);
}

QString DnsAnswer::typeName() const
{
    // These are the record type numbers of the DNS protocol; one without a case here, such as 65,
    // gives TYPE65.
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
