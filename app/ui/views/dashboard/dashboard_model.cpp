/*
 * Feeds the real-time monitor from two directions. Provider listeners announce new traffic samples
 * and totals as they come, and the getters read those values from the container at the time of the
 * call. Memory, connection count and today's counters are instead polled by tick() and cached in
 * members. Both paths end in the same changed() signal, so QML reads all the properties again
 * together. The `alive` token expires with the model and tells suspended work that its members are
 * gone.
 */
#include "ui/views/dashboard/dashboard_model.h"

#include "common/utils.h"
#include "core/mihomo_core.h"
#include "desktop/traffic_stats.h"
#include "runtime/launch.h"
#include "state/histories.h"

#include <algorithm>

namespace vesk {

namespace {

QString show(qint64 bytes)
{
    return models::TrafficValue{bytes}.show();
}

} // namespace

DashboardSources DashboardSources::standard()
{
    DashboardSources sources;
    sources.memory = []() -> Task<qint64> { co_return MihomoCore::instance().getMemory(); };
    sources.connectionCount = []() -> Task<int> {
        const QList<models::Connection> list = co_await MihomoCore::instance().getConnections();
        co_return int(list.size());
    };
    sources.today = [] {
        // Looked up at each call, so the figures are those of the moment the tick asks for them.
        const TrafficStats &stats = TrafficStats::instance();
        return std::pair{stats.todayUp(), stats.todayDown()};
    };
    return sources;
}

std::vector<QPointF> sparklinePoints(const std::vector<double> &values, double width, double height)
{
    const std::size_t n = values.size();
    if (n <= 1)
        return {};
    const double max = *std::ranges::max_element(values);
    // Besides hiding a flat zero curve, this keeps the division by `max` below from dividing by
    // zero.
    if (max <= 0)
        return {};
    std::vector<QPointF> points;
    points.reserve(n);
    // n points span n - 1 gaps, and canvas y grows downwards: the values 0, 5, 10 on a 100 × 40
    // canvas give (0, 40), (50, 20), (100, 0).
    const double step = width / double(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        points.emplace_back(step * double(i), height - values[i] / max * height);
    return points;
}

DashboardModel::DashboardModel(QObject *parent) : DashboardModel(nullptr, {}, parent) {}

DashboardModel::DashboardModel(ProviderContainer *given, DashboardSources supplied, QObject *parent)
    : QObject(parent), container(given), sources(std::move(supplied))
{
    fillMissingHooks(sources, DashboardSources::standard(), &DashboardSources::memory,
                     &DashboardSources::connectionCount, &DashboardSources::today);
    // The canvas repaints only when what it draws changes: a sample a second of nothing moving drew the same
    // empty curve again every second, and each repaint costs a software-drawn window a frame.
    subscriptions.push_back(state().listen(trafficsProvider, [this] {
        std::vector<double> next = curveValues();
        // The 1 × 1 canvas only asks whether a curve would be drawn at all. A history that draws
        // nothing is stored as empty, so that one run of zeros followed by a longer one is no
        // change.
        if (sparklinePoints(next, 1, 1).empty())
            next.clear();
        if (next != drawnCurve) {
            drawnCurve = std::move(next);
            ++revision;
        }
        // Sent even when the curve stayed the same, because the upload and download rates come
        // from this history too.
        emit changed();
    }));
    subscriptions.push_back(state().listen(totalTrafficProvider, [this] { emit changed(); }));
    // The first refresh starts at once; the timer would leave the cached figures at 0 for its
    // first second.
    launch(QStringLiteral("dashboard: refresh"), tick());
    std::weak_ptr<int> weak = alive;
    timer.startPeriodic(refreshInterval, [this, weak] {
        if (!weak.expired())
            launch(QStringLiteral("dashboard: refresh"), tick());
    });
}

DashboardModel::~DashboardModel() = default;

ProviderContainer &DashboardModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

Task<void> DashboardModel::tick()
{
    const std::weak_ptr<int> weak = alive;
    // Copies: a closure that suspends must outlive a page closed meanwhile.
    const DashboardSources calls = sources;
    const qint64 nextMemory = co_await calls.memory();
    if (weak.expired())
        co_return;
    const int nextConnections = co_await calls.connectionCount();
    if (weak.expired())
        co_return;
    // The members are written only after both replies and without suspending in between, so no
    // changed() shows half a refresh. When ticks overlap, the one that finishes last sets the
    // figures.
    const auto [up, down] = sources.today();
    memory = nextMemory;
    connections = nextConnections;
    todayUp = up;
    todayDown = down;
    emit changed();
}

models::Traffic DashboardModel::lastSample() const
{
    const FixedList<models::Traffic> &history = state().read(trafficsProvider);
    // The newest sample is the last one. An empty history yields a default sample instead of an
    // index before the start.
    return history.size() > 0 ? history[history.size() - 1] : models::Traffic{};
}

QString DashboardModel::uploadRate() const
{
    return show(lastSample().up.value);
}

QString DashboardModel::downloadRate() const
{
    return show(lastSample().down.value);
}

QString DashboardModel::coreMemory() const
{
    return show(memory);
}

QString DashboardModel::activeConnections() const
{
    return QString::number(connections);
}

QString DashboardModel::totalUpload() const
{
    return show(state().read(totalTrafficProvider).up.value);
}

QString DashboardModel::totalDownload() const
{
    return show(state().read(totalTrafficProvider).down.value);
}

QString DashboardModel::todayUpload() const
{
    return show(todayUp);
}

QString DashboardModel::todayDownload() const
{
    return show(todayDown);
}

std::vector<double> DashboardModel::curveValues() const
{
    const FixedList<models::Traffic> &history = state().read(trafficsProvider);
    std::vector<double> values;
    values.reserve(std::size_t(history.size()));
    for (qsizetype i = 0; i < history.size(); ++i)
        values.push_back(double(history[i].down.value));
    return values;
}

QVariantList DashboardModel::curvePoints(double width, double height) const
{
    QVariantList flat;
    // Two points (0, 40) and (50, 20) become 0, 40, 50, 20, so the reader steps through the list
    // by two.
    for (const QPointF &point : sparklinePoints(curveValues(), width, height))
        flat << point.x() << point.y();
    return flat;
}

} // namespace vesk
