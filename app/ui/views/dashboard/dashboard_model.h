#pragma once

// The real-time monitor: rates, totals, today's counters, the core's memory and connection count, refreshed once a
// second while the page is open, and the download-rate curve of the traffic history.

#include "models/common.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {

// What the monitor reads from the running core and the day's counters.
struct DashboardSources {
    // Bytes in use; 0 without a sample.
    std::function<Task<qint64>()> memory;
    // The number of live connections; 0 when no core runs or the request fails.
    std::function<Task<int>()> connectionCount;
    // Today's upload and download.
    std::function<std::pair<qint64, qint64>()> today;

    static DashboardSources standard();
};

// The curve's points on a w × h canvas: none for fewer than two values or when no value is above 0; the largest
// value touches the top edge, 0 lies on the bottom edge, the last value on the right edge.
std::vector<QPointF> sparklinePoints(const std::vector<double> &values, double width, double height);

class DashboardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString uploadRate READ uploadRate NOTIFY changed)
    Q_PROPERTY(QString downloadRate READ downloadRate NOTIFY changed)
    Q_PROPERTY(QString coreMemory READ coreMemory NOTIFY changed)
    Q_PROPERTY(QString activeConnections READ activeConnections NOTIFY changed)
    Q_PROPERTY(QString totalUpload READ totalUpload NOTIFY changed)
    Q_PROPERTY(QString totalDownload READ totalDownload NOTIFY changed)
    Q_PROPERTY(QString todayUpload READ todayUpload NOTIFY changed)
    Q_PROPERTY(QString todayDownload READ todayDownload NOTIFY changed)
    // Bumped whenever the curve's values change, so the canvas repaints.
    Q_PROPERTY(int curveRevision READ curveRevision NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds refreshInterval{1000};

    explicit DashboardModel(QObject *parent = nullptr);
    // state: none uses the process's; sources: empty members use the standard ones.
    DashboardModel(ProviderContainer *state, DashboardSources sources, QObject *parent = nullptr);
    ~DashboardModel() override;

    QString uploadRate() const;
    QString downloadRate() const;
    QString coreMemory() const;
    QString activeConnections() const;
    QString totalUpload() const;
    QString totalDownload() const;
    QString todayUpload() const;
    QString todayDownload() const;
    int curveRevision() const { return revision; }

    // The download values of the traffic history, oldest first.
    std::vector<double> curveValues() const;
    // Flat x, y pairs of the curve on a canvas of that size.
    Q_INVOKABLE QVariantList curvePoints(double width, double height) const;

    // One refresh; the timer starts one every second whether or not the previous one has ended.
    Task<void> tick();

signals:
    void changed();

private:
    ProviderContainer &state() const;
    models::Traffic lastSample() const;

    ProviderContainer *container = nullptr;
    DashboardSources sources;
    Timer timer;
    qint64 memory = 0;
    int connections = 0;
    qint64 todayUp = 0;
    qint64 todayDown = 0;
    int revision = 0;
    // The values the canvas draws now; empty while it draws no curve.
    std::vector<double> drawnCurve;
    std::vector<ProviderSubscription> subscriptions;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
