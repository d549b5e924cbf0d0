#pragma once

#include "runtime/json.h"
#include "runtime/task.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesk::account {

// One daily record of the panel's traffic log.
struct TrafficLogEntry {
    QDateTime recordAt;
    qint64 u = 0;
    qint64 d = 0;
    double serverRate = 1;

    // Malformed fields fall back (0, rate 1) so that one bad value never fails the page.
    static TrafficLogEntry fromJson(const Json &json);
    bool operator==(const TrafficLogEntry &) const = default;
};

// The records of a reply's "data": a list as it is, or every list value of an object in key order; elements that
// are not objects are skipped. Newest first.
QList<TrafficLogEntry> parseTrafficLogs(const Json &data);
// This page's byte text: 1536 gives "1.50 KB", 10 GiB "10.0 GB", zero or less "0 B".
QString formatTrafficLogBytes(qint64 bytes);
// The multiplier as the chip shows it: 1.0 gives "1", 1.5 "1.5".
QString formatTrafficRate(double rate);
// What the page shows of a failure, from the humanised text: scrubbed for the user, and no URL, e-mail or IP
// address left in it, masked or not.
QString trafficLogErrorText(const QString &humanised);
// "2026-03-07".
QString trafficLogDate(const QDateTime &at);

// Where the page's records come from: the whole reply of "/user/stat/getTrafficLog" once the panel SDK is ready.
// The default asks the running SDK.
using TrafficLogFetch = std::function<Task<Json>()>;
TrafficLogFetch panelTrafficLogFetch();

// The traffic log page of "/subscription": loads the panel's daily records each time it is shown (nothing is kept
// between visits) and decides what the page shows: a spinner, the error with a retry, the empty text or the list.
class SubscriptionPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // "loading", "error", "empty" or "list": the body the page shows.
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    // One map a record: date, rate, upload, download, total (texts).
    Q_PROPERTY(QVariantList logs READ logsForQml NOTIFY changed FINAL)

public:
    explicit SubscriptionPageModel(QObject *parent = nullptr);
    explicit SubscriptionPageModel(TrafficLogFetch fetch, QObject *parent = nullptr);
    ~SubscriptionPageModel() override;

    bool loading() const { return busy; }
    QString error() const { return errorText; }
    QString view() const;
    const QList<TrafficLogEntry> &logs() const { return entries; }
    QVariantList logsForQml() const;

    // The refresh icon, pull-to-refresh and retry; ignored while a load runs.
    Q_INVOKABLE void fetchLogs();
    // The same, awaitable for tests.
    Task<void> load();

signals:
    void changed();

private:
    TrafficLogFetch fetch;
    QList<TrafficLogEntry> entries;
    // Shown as loading from the start: the page loads on entry.
    bool busy = true;
    bool running = false;
    QString errorText;
    // Results that arrive after the page has gone are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
