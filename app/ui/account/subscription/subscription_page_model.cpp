/*
 * Loads the traffic log, turns it into sorted records and formats them as texts for the page. A
 * load runs from fetchLogs through load, which awaits the fetch function, parses the reply and
 * then replaces either the records or the error text. The changed signal goes out when a load
 * starts and again when it ends, and QML then re-reads view and logs. The parsing helpers replace
 * malformed values with defaults, while a failed request ends up as scrubbed text. The shared
 * alive flag lets a load that outlasts the model stop before it touches a member.
 */
#include "ui/account/subscription/subscription_page_model.h"

#include <QRegularExpression>

#include "account/features/auth/utils/board_error_text.h"
#include "account/services/sdk_provider.h"
#include "boardsdk/core/http_service.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger trafficLogLogger(QStringLiteral("subscription_page"));

// A string is taken as it is, because dump would wrap it in quotes and the number parsing in the
// callers would then fail.
QString trafficScalarText(const Json &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

// Missing gives 0, a number is truncated, anything else is parsed from its text (0 when that fails).
qint64 trafficLogInt(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The cast drops the fraction, so 12.9 gives 12; NaN and infinity have no integer form and
        // give 0.
        return std::isfinite(value) ? static_cast<qint64>(value) : 0;
    }
    bool ok = false;
    // Only whole-number text passes: " 42 " gives 42, but "12.5" and true give 0.
    const qint64 parsed = trafficScalarText(*it).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

double trafficLogRate(const Json &json)
{
    const auto it = json.find("server_rate");
    if (it == json.end() || it->is_null()) {
        // A rate of 1 is the neutral multiplier, so a record without one reads as unscaled
        // traffic.
        return 1;
    }
    if (it->is_number()) {
        return it->get<double>();
    }
    bool ok = false;
    const double parsed = trafficScalarText(*it).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 1;
}

} // namespace

TrafficLogEntry TrafficLogEntry::fromJson(const Json &json)
{
    TrafficLogEntry entry;
    // The value is taken as seconds and held in local time, so the date shown follows the
    // machine's time zone. A missing time becomes the epoch and sorts behind later records.
    entry.recordAt = QDateTime::fromSecsSinceEpoch(trafficLogInt(json, "record_at"));
    entry.u = trafficLogInt(json, "u");
    entry.d = trafficLogInt(json, "d");
    entry.serverRate = trafficLogRate(json);
    return entry;
}

QList<TrafficLogEntry> parseTrafficLogs(const Json &data)
{
    // Pointers into data avoid copying each element; they hold because data stays unchanged until
    // the function returns.
    std::vector<const Json *> items;
    if (data.is_array()) {
        for (const Json &item : data) {
            items.push_back(&item);
        }
    } else if (data.is_object()) {
        for (const auto &[key, value] : data.items()) {
            if (value.is_array()) {
                for (const Json &item : value) {
                    items.push_back(&item);
                }
            }
        }
    }
    QList<TrafficLogEntry> out;
    for (const Json *item : items) {
        if (item->is_object()) {
            out.append(TrafficLogEntry::fromJson(*item));
        }
    }
    // Stable, so records with the same time keep the order of the reply.
    std::stable_sort(out.begin(), out.end(),
                     [](const TrafficLogEntry &a, const TrafficLogEntry &b) { return a.recordAt > b.recordAt; });
    return out;
}

QString trafficLogErrorText(const QString &humanised)
{
    // The scrubbing for the user keeps a masked URL or address readable; a URL, an e-mail address or an IP address
    // that is still in the text after it is left out whole, since the user can do nothing with it.
    static const QRegularExpression url(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://\S+)"));
    static const QRegularExpression email(QStringLiteral(R"([^\s@]+@[^\s@]+\.[^\s@]+)"));
    // The two middle groups may also be asterisks, so an address that is already partly masked is
    // still caught, along with a port after it.
    static const QRegularExpression ip(
        QStringLiteral(R"(\b\d{1,3}\.(?:\d{1,3}|\*+)\.(?:\d{1,3}|\*+)\.\d{1,3}(?::\d+)?)"));
    QString text = scrubForUser(humanised);
    for (const QRegularExpression *pattern : {&url, &email, &ip}) {
        text.replace(*pattern, QStringLiteral("***"));
    }
    return text.trimmed();
}

QString formatTrafficLogBytes(qint64 bytes)
{
    if (bytes <= 0) {
        return QStringLiteral("0 B");
    }
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at TB, the last entry of units, so larger amounts just show a bigger number.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // Keeps about three significant digits: 157286400 bytes is 150 MB and gets no decimals, 15 MB
    // shows as "15.0 MB".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

QString formatTrafficRate(double rate)
{
    // The bound keeps the cast within qint64, and the finite test keeps out values that have no
    // integer form.
    if (std::isfinite(rate) && rate == std::trunc(rate) && std::abs(rate) < 1e15) {
        return QString::number(static_cast<qint64>(rate));
    }
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 reads "0.3", and 'g' drops trailing zeros.
    return QString::number(rate, 'g', 15);
}

QString trafficLogDate(const QDateTime &at)
{
    const QDate date = at.date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

TrafficLogFetch panelTrafficLogFetch()
{
    return []() -> Task<Json> {
        // Looked up inside the task, so each load asks for the SDK afresh instead of holding on to
        // one from when the page was made.
        boardsdk::BoardSDK &sdk = BoardSdkProvider::instance().sdk();
        bool ready = true;
        try {
            co_await ensureSdkReadyByPolling(sdk);
        } catch (const std::runtime_error &) {
            // A failed wait and a missing HTTP service end in the same exception below; exceptions
            // of other types pass straight through to load.
            ready = false;
        }
        const std::shared_ptr<boardsdk::HttpService> http = ready ? sdk.httpService() : nullptr;
        if (!http) {
            // The page shows a failure's text form, and this one reads as the plain exception it is.
            throw std::runtime_error(std::string("Exception: ") + sdkNotReadyMessage);
        }
        co_return co_await http->getRequest(QStringLiteral("/user/stat/getTrafficLog"));
    };
}

SubscriptionPageModel::SubscriptionPageModel(QObject *parent) : SubscriptionPageModel(TrafficLogFetch(), parent) {}

// An empty function selects the panel's fetch, which is how the default constructor gets it.
SubscriptionPageModel::SubscriptionPageModel(TrafficLogFetch given, QObject *parent)
    : QObject(parent), fetch(given ? std::move(given) : panelTrafficLogFetch())
{
}

SubscriptionPageModel::~SubscriptionPageModel()
{
    *alive = false;
}

// The order decides: a running load hides an old error, and an error hides records kept from an
// earlier load. The error test is for null, the state load resets the text to.
QString SubscriptionPageModel::view() const
{
    if (busy) {
        return QStringLiteral("loading");
    }
    if (!errorText.isNull()) {
        return QStringLiteral("error");
    }
    return entries.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QVariantList SubscriptionPageModel::logsForQml() const
{
    QVariantList out;
    for (const TrafficLogEntry &entry : entries) {
        out.append(QVariantMap{
            {QStringLiteral("date"), trafficLogDate(entry.recordAt)},
            {QStringLiteral("rate"), appLocalizations().trafficRateLabel(formatTrafficRate(entry.serverRate))},
            {QStringLiteral("upload"), formatTrafficLogBytes(entry.u)},
            {QStringLiteral("download"), formatTrafficLogBytes(entry.d)},
            {QStringLiteral("total"), formatTrafficLogBytes(entry.u + entry.d)},
        });
    }
    return out;
}

void SubscriptionPageModel::fetchLogs()
{
    // Tests running and not busy, since busy is already true before the first load and would block
    // it.
    if (running) {
        return;
    }
    launch(QStringLiteral("traffic log"), load());
}

Task<void> SubscriptionPageModel::load()
{
    if (running) {
        co_return;
    }
    // This copy of the pointer keeps the flag readable after the model is destroyed; the
    // destructor sets it to false.
    const std::shared_ptr<bool> shown = alive;
    running = true;
    busy = true;
    errorText = QString();
    emit changed();
    QList<TrafficLogEntry> loaded;
    std::exception_ptr failure;
    try {
        // A copy: the page may go while the request runs.
        const TrafficLogFetch source = fetch;
        const Json reply = co_await source();
        // A reply without "data" gives a null value, which parses to no records, so the page shows
        // the empty text and not an error.
        const Json data = reply.is_object() && reply.contains("data") ? reply["data"] : Json();
        loaded = parseTrafficLogs(data);
    } catch (...) {
        // Held until the flag has been checked, so a page that has gone neither shows nor logs the
        // failure.
        failure = std::current_exception();
    }
    if (!*shown) {
        co_return;
    }
    // Both flags drop before the signal below, so a handler of changed can already start the next
    // load.
    running = false;
    busy = false;
    if (failure) {
        // The failure's own text form, so the panel's code and message reach the user; only the hosts, URLs and
        // addresses it can name are left out. The previous records stay for the next successful load to replace.
        errorText = trafficLogErrorText(boardErrorText(failure));
        // Scrubbing can leave nothing, and the page would then show an error with no text.
        if (errorText.isEmpty()) {
            errorText = appLocalizations().loadFailed();
        }
        trafficLogLogger.warning(QStringLiteral("[流量明细] 加载失败: ") + scrubForLog(describeError(failure)));
    } else {
        entries = std::move(loaded);
    }
    emit changed();
}

} // namespace vesk::account
