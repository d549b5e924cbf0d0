/*
 * Shows the log history newest first, filtered by level, search text and keywords. A change of the
 * log provider reaches onLogs(), which stores a copy in `latest` and asks the shared throttler to
 * move it into `state.logs`. rebuild() then filters and reverses the entries and gives them to
 * showRows(), which turns the difference into model signals. A new filter or level calls rebuild()
 * directly, without the throttle, and so works on the logs last moved into `state`.
 */
#include "ui/views/logs/logs_model.h"

#include "common/app_localizations.h"
#include "desktop/app_log_export.h"
#include "runtime/clock.h"
#include "runtime/enum_table.h"
#include "runtime/function.h"
#include "runtime/launch.h"
#include "state/config_providers.h"
#include "state/histories.h"
#include "state/notices.h"
#include "ui/widgets/scaffold.h"

#include <algorithm>
#include <optional>

namespace vesk {

namespace {

int rankOf(models::LogLevel level)
{
    // The comparison rests on the numeric order of the enum, so reordering its levels would change
    // what a threshold lets through.
    return level == models::LogLevel::app ? int(models::LogLevel::info) : int(level);
}

QList<models::Log> listOf(const FixedList<models::Log> &logs)
{
    QList<models::Log> out;
    out.reserve(logs.size());
    for (qsizetype i = 0; i < logs.size(); ++i)
        out.push_back(logs[i]);
    return out;
}

} // namespace

bool logPassesLevel(models::LogLevel entry, models::LogLevel threshold)
{
    return rankOf(entry) >= rankOf(threshold);
}

LogsModel::LogsModel(QObject *parent) : LogsModel(nullptr, parent) {}

LogsModel::LogsModel(ProviderContainer *given, QObject *parent) : LogsModel(given, nullptr, parent) {}

LogsModel::LogsModel(ProviderContainer *given, ExportLogs exportLogs, QObject *parent)
    : QAbstractListModel(parent), container(given), exportHook(std::move(exportLogs))
{
    if (!exportHook) {
        // Captures the container pointer and not `this`, so an export still running does not
        // depend on the page.
        exportHook = [given]() -> Task<bool> {
            auto exporting = vesk::exportLogs(appLogExportSources(given ? *given : ProviderContainer::root()));
            co_return co_await exporting;
        };
    }
    ProviderContainer &c = providers();
    latest = listOf(c.read(logsProvider));
    state.logs = latest;
    subscriptions.push_back(c.listen(logsProvider, [this] { onLogs(); }));
    // Bound to the log level alone, not to the whole configuration, because rebuild() uses no
    // other setting.
    subscriptions.push_back(
        c.listen(patchClashConfigProvider.select([](const models::ClashConfig &config) { return config.logLevel; }),
                 [this] { rebuild(); }));
    rebuild();
    std::weak_ptr<int> weak = alive;
    // The zero delay moves this out of the constructor, so the loading flag falls on a later turn
    // of the event loop, once the object is complete.
    singleShot(std::chrono::milliseconds(0), this, [this, weak] {
        if (weak.expired())
            return;
        isLoading = false;
        emit changed();
    });
}

LogsModel::~LogsModel()
{
    // The shared throttler may still hold this page's update; it checks `alive` and does nothing.
}

ProviderContainer &LogsModel::providers() const
{
    return container ? *container : ProviderContainer::root();
}

void LogsModel::onLogs()
{
    QList<models::Log> next = listOf(providers().read(logsProvider));
    if (next == latest)
        return;
    // Stored before the throttled call, so that the update takes the newest list whenever it runs,
    // not the one that triggered it.
    latest = std::move(next);
    std::weak_ptr<int> weak = alive;
    throttler().call(
        FunctionTag::logs,
        [this, weak] {
            if (weak.expired() || latest == state.logs)
                return;
            // This runs on a later turn of the event loop, and the page may close in between,
            // hence the second check inside.
            singleShot(std::chrono::milliseconds(0), this, [this, weak] {
                if (weak.expired())
                    return;
                state.logs = latest;
                rebuild();
            });
        },
        updateInterval);
}

void LogsModel::rebuild()
{
    const models::LogLevel threshold = providers().read(patchClashConfigProvider).logLevel;
    QList<models::Log> kept;
    const QList<models::Log> listed = state.list();
    // Walked from the back, so the last entry becomes row 0.
    for (auto it = listed.crbegin(); it != listed.crend(); ++it) {
        if (logPassesLevel(it->logLevel, threshold))
            kept.push_back(*it);
    }
    showRows(std::move(kept));
    ++updateCount;
    emit changed();
}

// New entries arrive on top and the oldest fall off the end: the view is told exactly that, so it keeps the rows the
// user is reading where they are (a reset put the list back at its newest entry at every update) and, left at the
// newest entry, shows the new ones above it. A list of any other shape replaces the shown one.
void LogsModel::showRows(QList<models::Log> next)
{
    const qsizetype before = shown.size();
    std::optional<qsizetype> arrived;
    // Looks for the smallest number p of new rows on top after which the rest of `next` equals the
    // start of `shown`. With c b a shown and e d c b coming in, p = 2 fits: e and d arrived, c and
    // b stay, a fell off.
    for (qsizetype p = 0; before > 0 && p < next.size() && !arrived; ++p) {
        const qsizetype overlap = next.size() - p;
        // The length test comes first because std::equal would otherwise read past the end of
        // `shown`.
        if (overlap <= before && std::equal(next.cbegin() + p, next.cend(), shown.cbegin()))
            arrived = p;
    }
    if (!arrived) {
        beginResetModel();
        shown = std::move(next);
        endResetModel();
        return;
    }
    const qsizetype kept = next.size() - *arrived;
    // Removal goes first, while the row numbers still match the old list. In the example kept is 2
    // and before is 3, so row 2 is removed.
    if (kept < before) {
        beginRemoveRows({}, int(kept), int(before - 1));
        shown.resize(kept);
        endRemoveRows();
    }
    if (*arrived > 0) {
        beginInsertRows({}, 0, int(*arrived - 1));
        // The whole list can be swapped in although only the top rows are announced: after the
        // removal, the rows still shown equal the tail of `next`.
        shown = std::move(next);
        endInsertRows();
    }
}

void LogsModel::setQuery(const QString &value)
{
    if (value == state.query)
        return;
    state.query = value;
    rebuild();
}

void LogsModel::setKeywords(const QStringList &value)
{
    if (value == state.keywords)
        return;
    state.keywords = value;
    rebuild();
}

void LogsModel::addKeyword(const QString &keyword)
{
    if (keyword.isEmpty() || state.keywords.contains(keyword))
        return;
    // Builds a new list instead of appending in place, because setKeywords() compares it with the
    // current one and returns when they are equal.
    setKeywords(state.keywords + QStringList{keyword});
}

void LogsModel::tapLevel(QQuickItem *host, const QString &level)
{
    if (CommonScaffoldState *scaffold = host ? CommonScaffoldState::of(host) : nullptr) {
        scaffold->addKeyword(level);
        return;
    }
    addKeyword(level);
}

void LogsModel::exportLogs(QQuickItem *host)
{
    launch(QStringLiteral("logs.exportLogs"), runExportLogs(host));
}

Task<void> LogsModel::runExportLogs(QPointer<QQuickItem> host)
{
    // The QPointer reads as null if the item was destroyed before the task got here. Neither the
    // scaffold nor the model is touched after the co_await below, as both may be gone by then.
    CommonScaffoldState *scaffold = host ? CommonScaffoldState::of(host) : nullptr;
    if (!scaffold)
        co_return;
    AppLocalizations texts;
    auto running = scaffold->loadingRun<bool>(exportHook, texts.exportLogs());
    const std::optional<bool> saved = co_await running;
    // Only a result that is present and true is confirmed; an empty one and a cancelled dialog
    // both end here silently.
    if (saved && *saved)
        launch(QStringLiteral("logs.exportLogs"), notices::showMessage(texts.exportSuccess(), texts.tip()));
}

int LogsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, being a row itself, has no children.
    return parent.isValid() ? 0 : int(shown.size());
}

QVariant LogsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown.size())
        return {};
    const models::Log &log = shown[index.row()];
    switch (role) {
    case PayloadRole:
        return log.payload;
    case DateTimeRole:
        return log.dateTime;
    case LevelRole:
        return models::valueName(log.logLevel);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogsModel::roleNames() const
{
    return {{PayloadRole, "payload"}, {DateTimeRole, "dateTime"}, {LevelRole, "level"}};
}

} // namespace vesk
