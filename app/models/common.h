#pragma once

#include "log/board_logger.h"
#include "models/profile.h"

#include <QMetaType>

#include <functional>
#include <memory>

// Runtime records read from the core and passed between the client's parts.
namespace vesk::models {

// One line of the in-app log.
struct Log {
    LogLevel logLevel = LogLevel::app;
    QString payload;
    // Local time of receipt, "yyyy-MM-dd HH:mm:ss.zzz".
    QString dateTime;

    // A client line stamped now.
    static Log app(const QString &payload);
    // A line the loggers hand to the in-app log.
    static Log fromInAppLine(const InAppLogLine &line);
    static QString formatLogDateTime(const QDateTime &local);
    // A stored "dateTime" is never used: a line is stamped when the client receives it. A missing or unknown level
    // reads as `app`.
    VESK_JSON_RECORD(Log)
};

struct Metadata {
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    QString process;
    QString remoteDestination;

    VESK_JSON_RECORD(Metadata)
};

struct Connection {
    QString id;
    // Byte counts as the core sent them.
    std::optional<double> upload;
    std::optional<double> download;
    QDateTime start;
    Metadata metadata;
    QStringList chains;

    // "tcp://host/address:443"; an empty host or address is left out.
    QString desc() const;
    VESK_JSON_RECORD(Connection)
};

// The logs page: its lines, level filter and search text.
struct LogsState {
    QList<Log> logs;
    QStringList keywords;
    QString query;
    bool loading = false;

    // The lines to show, in order.
    QList<Log> list() const;
    QString toString() const;
    bool operator==(const LogsState &) const = default;
};

struct Proxy {
    QString name;
    // The member's kind as the core names it.
    QString type;
    std::optional<QString> now;

    VESK_JSON_RECORD(Proxy)
};

struct Group {
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    // The member to show as selected, given the user's choice ("" for none).
    QString getCurrentSelectedName(const QString &userChoice) const;
    VESK_JSON_RECORD(Group)
};

const Group *getGroup(const QList<Group> &groups, const QString &name);

struct TrafficValueShow {
    double value = 0;
    TrafficUnit unit = TrafficUnit::B;
    bool operator==(const TrafficValueShow &) const = default;
};

// A byte count and its display: units step by 1024 above each threshold; halves round away from zero.
struct TrafficValue {
    qint64 value = 0;

    TrafficValueShow trafficValueShow() const;
    // Two decimals, trailing zeros trimmed.
    QString showValue() const;
    QString showUnit() const;
    // "1.55 KB"
    QString show() const;
    // One decimal: "1.5 KB"
    QString shortShow() const;
    // "1.55KB"
    QString toString() const;
    bool operator==(const TrafficValue &) const = default;
};

// Formats `bytes` in the unit chosen for it with `decimals` digits, rounding halves away from zero, trimmed.
QString formatTrafficNumber(qint64 bytes, int decimals);

// One traffic sample; samples taken at different moments differ even with the same counts.
struct Traffic {
    qint64 id = 0;
    TrafficValue up;
    TrafficValue down;

    // A sample taken now.
    static Traffic now(qint64 up = 0, qint64 down = 0);
    // "up" and "down" must be integers or absent.
    static std::expected<Traffic, QString> fromMap(const Json &object, qint64 nowMs);
    // "1.5KB↑ 0B↓"
    QString toString() const;
    bool operator==(const Traffic &) const = default;
};

struct ExternalProvider {
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool isUpdating = false;
    QString vehicleType;
    QDateTime updateAt;

    // Reads the core's form (capitalised usage keys); writes the profile's form.
    VESK_JSON_RECORD(ExternalProvider)
};

// The outcome of a few proxy-side operations (unrelated to the account layer's outcome type).
template <typename T> struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    static Result success(T value) { return {std::move(value), ResultType::success, {}}; }
    static Result error(QString text) { return {std::nullopt, ResultType::error, std::move(text)}; }
    bool isSuccess() const { return type == ResultType::success; }
    QString toString() const
    {
        return TextForm(("Result<" + QByteArray(QMetaType::fromType<T>().name()) + ">").constData())("data", data)(
            "type", type)("message", message);
    }
    bool operator==(const Result &) const = default;
};

// One editable value of an input dialog. Equal when label and value match and the validator is the same object.
struct Field {
    using Validator = std::function<std::optional<QString>(const std::optional<QString> &)>;
    QString label;
    QString value;
    std::shared_ptr<const Validator> validator;

    bool operator==(const Field &) const = default;
};

struct NavigationItem {
    // Icon source and the page's QML component.
    QString icon;
    PageLabel label = PageLabel::vuzuzi;
    std::optional<QString> description;
    QString view;
    bool keep = true;
    std::optional<QString> path;
    QList<NavigationItemMode> modes;

    QString toString() const;
    bool operator==(const NavigationItem &) const = default;
};

// An installed application; nothing fills the list on this platform.
struct Package {
    QString toString() const { return QStringLiteral("Package()"); }
    bool operator==(const Package &) const = default;
};

struct DnsAnswer {
    int type = 0;
    QString data;
    qint64 ttl = 0;

    // "A", "AAAA", … or "TYPE" and the number.
    QString typeName() const;
    QString toString() const;
    bool operator==(const DnsAnswer &) const = default;
};

struct DnsQueryResult {
    QList<DnsAnswer> answers;
    std::optional<QString> message;

    QString toString() const;
    bool operator==(const DnsQueryResult &) const = default;
};

} // namespace vesk::models
