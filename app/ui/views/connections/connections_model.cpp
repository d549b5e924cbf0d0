/*
 * Shows the core's open connections and those that have ended, with a text filter and a way to
 * close them. A timer launches tick(), which fetches the list, moves vanished connections into the
 * request history and passes the rest to showActive() and rebuildRows(). That step picks the tab's
 * source, filters it and either merges the result into the rows or replaces them. A connection the
 * user closes is hidden at once and its id remembered until the core stops listing it. Tasks that
 * outlive the model check a weak pointer before they use it.
 */
#include "ui/views/connections/connections_model.h"

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "common/utils.h"
#include "core/mihomo_core.h"
#include "runtime/launch.h"
#include "state/histories.h"
#include "state/notices.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace vesk {

ConnectionsCore ConnectionsCore::standard()
{
    ConnectionsCore core;
    core.fetch = [] { return MihomoCore::instance().tryGetConnections(); };
    core.close = [](QString id) { return MihomoCore::instance().closeConnection(std::move(id)); };
    core.closeAll = [] { return MihomoCore::instance().closeConnections(); };
    core.confirmCloseAll = []() -> Task<bool> {
        AppLocalizations texts;
        // A message that ends without an answer counts as a no, so nothing is closed.
        const std::optional<bool> answer = co_await notices::showMessage(texts.resetTip(), texts.tip());
        co_return answer.value_or(false);
    };
    core.notify = [](const QString &text) { notices::showNotifier(text); };
    return core;
}

// With a snapshot of a, b and c, a current list holding only a, and b closed by the user, only c
// is returned.
QList<models::Connection> closedSince(const QList<models::Connection> &snapshot, const QSet<QString> &current,
                                      const QSet<QString> &closedByUser)
{
    QList<models::Connection> gone;
    for (const models::Connection &connection : snapshot) {
        if (!current.contains(connection.id) && !closedByUser.contains(connection.id))
            gone.push_back(connection);
    }
    return gone;
}

// A start later than now counts as 0 seconds. Two units at most are shown and smaller ones are cut
// off, not rounded: 125 seconds give "2m5s" and 3725 seconds give "1h2m". Hours are the largest
// unit, so 25 hours read "25h0m".
QString connectionAge(const QDateTime &start, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(start.secsTo(now), 0);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    if (hours >= 1)
        return QStringLiteral("%1h%2m").arg(hours).arg(minutes % 60);
    if (minutes >= 1)
        return QStringLiteral("%1m%2s").arg(minutes).arg(seconds % 60);
    return QStringLiteral("%1s").arg(seconds);
}

bool connectionMatches(const models::Connection &connection, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QString q = filter.toLower();
    if (connection.desc().toLower().contains(q) || connection.metadata.process.toLower().contains(q))
        return true;
    return std::ranges::any_of(connection.chains, [&](const QString &chain) { return chain.toLower().contains(q); });
}

ConnectionsModel::ConnectionsModel(QObject *parent) : ConnectionsModel(nullptr, {}, parent) {}

ConnectionsModel::ConnectionsModel(ProviderContainer *state, ConnectionsCore given, QObject *parent)
    : QAbstractListModel(parent), container(state), core(std::move(given))
{
    // The hooks must be filled before the first tick() is launched, because it fetches through
    // them.
    fillMissingHooks(core, ConnectionsCore::standard(), &ConnectionsCore::fetch, &ConnectionsCore::close,
                     &ConnectionsCore::closeAll, &ConnectionsCore::confirmCloseAll, &ConnectionsCore::notify);
    // The parameter named state hides the method of that name, hence the explicit this. The
    // history is not visible on the first tab, so a change to it needs no rebuild there.
    historyWatch = this->state().listen(requestsProvider, [this] {
        if (currentTab == 1)
            rebuildRows();
    });
    // The timer's first turn comes only after a full interval, so one refresh is started right
    // away.
    launch(QStringLiteral("connections: refresh"), tick());
    std::weak_ptr<int> weak = alive;
    timer.startPeriodic(refreshInterval, [this, weak] {
        if (!weak.expired())
            launch(QStringLiteral("connections: refresh"), tick());
    });
}

ConnectionsModel::~ConnectionsModel() = default;

ProviderContainer &ConnectionsModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

Task<void> ConnectionsModel::tick()
{
    std::weak_ptr<int> weak = alive;
    std::optional<QList<models::Connection>> result = co_await core.fetch();
    // A fetch without a result changes nothing, whereas an empty list is a real answer meaning
    // that every connection has ended. Treating the two alike would move all open connections into
    // the history after one failed fetch.
    if (weak.expired() || !result)
        co_return;
    QSet<QString> current;
    for (const models::Connection &connection : *result)
        current.insert(connection.id);
    // This must run before the ids are trimmed below. Once a closed connection has left the core's
    // list, trimming forgets its id, and it would then be taken for one that ended by itself and
    // enter the history.
    const QList<models::Connection> gone = closedSince(snapshot, current, closedByUser);
    if (!gone.isEmpty())
        state().read(requestsProvider.notifier()).addRequests(gone);
    // Ids the core no longer lists are forgotten, so the set does not grow. Those it still lists
    // stay in the set and are hidden, which keeps a closed row from coming back while the core is
    // still working on it.
    closedByUser.intersect(current);
    result->removeIf([this](const models::Connection &c) { return closedByUser.contains(c.id); });
    // The copy is taken after hidden connections are removed, so they cannot reach the history
    // through a later comparison. It must also come before the list is moved away below.
    snapshot = *result;
    // Newest first; connections with the same start keep the core's order, so equal times alone do
    // not make rows swap places.
    std::ranges::stable_sort(
        *result, [](const models::Connection &a, const models::Connection &b) { return a.start > b.start; });
    isLoading = false;
    showActive(std::move(*result));
}

void ConnectionsModel::showActive(QList<models::Connection> list)
{
    active = std::move(list);
    rebuildRows();
}

void ConnectionsModel::rebuildRows(bool replace)
{
    QList<models::Connection> source;
    if (currentTab == 0) {
        source = active;
    } else {
        const auto &history = state().read(requestsProvider);
        // The history is read from its end, so the entries added last come first.
        for (qsizetype i = history.size() - 1; i >= 0; --i)
            source.push_back(history[i]);
    }
    QList<models::Connection> next;
    for (const models::Connection &connection : source) {
        if (connectionMatches(connection, filter))
            next.push_back(connection);
    }
    // A new tab or filter asks for a replacement, since it shows a different list, while a refresh
    // merges so that the view keeps its place.
    if (replace) {
        beginResetModel();
        shown = std::move(next);
        endResetModel();
    } else {
        mergeRows(std::move(next));
    }
    emit changed();
}

// A refresh tells the view which rows came and went and that the others changed, instead of replacing the list: a
// reset put the list back at its top every second, under a user who had scrolled down to read.
void ConnectionsModel::mergeRows(QList<models::Connection> next)
{
    QSet<QString> nextIds;
    QSet<QString> shownIds;
    for (const models::Connection &connection : next)
        nextIds.insert(connection.id);
    for (const models::Connection &connection : shown)
        shownIds.insert(connection.id);
    // These two lists hold the ids found in both the old and the new rows, each in its own order.
    // If they are equal, removals and insertions alone lead from one list to the other. With A, B,
    // C shown and D, A, C next, both read A, C.
    QStringList stayingBefore;
    QStringList stayingAfter;
    for (const models::Connection &connection : shown) {
        if (nextIds.contains(connection.id))
            stayingBefore << connection.id;
    }
    for (const models::Connection &connection : next) {
        if (shownIds.contains(connection.id))
            stayingAfter << connection.id;
    }
    // Rows that stay must keep their order, and ids must name one row each; anything else is a new list.
    if (nextIds.size() != next.size() || shownIds.size() != shown.size() || stayingBefore != stayingAfter) {
        beginResetModel();
        shown = std::move(next);
        endResetModel();
        return;
    }
    // Going from the end keeps the positions still to be visited valid after a removal.
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        if (!nextIds.contains(shown[i].id)) {
            beginRemoveRows({}, int(i), int(i));
            shown.removeAt(i);
            endRemoveRows();
        }
    }
    // What is left of the shown rows now appears in the new list in the same order, so any
    // mismatch is a new row. In the example with A, C left and D, A, C next, D is inserted at 0,
    // then A and C match at 1 and 2 and take their new values.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < shown.size() && shown[i].id == next[i].id) {
            shown[i] = next[i];
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        shown.insert(i, next[i]);
        endInsertRows();
    }
    // All rows are reported, even those with equal records, because the age is worked out when it
    // is read and moves on with time.
    if (!shown.isEmpty())
        emit dataChanged(index(0), index(int(shown.size() - 1)));
}

void ConnectionsModel::setTab(int value)
{
    if (value == currentTab || value < 0 || value > 1)
        return;
    currentTab = value;
    rebuildRows(true);
}

// The comparison uses the trimmed text, so typing a blank at either end does not reset the list.
void ConnectionsModel::setFilterText(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed == filter)
        return;
    filter = trimmed;
    rebuildRows(true);
}

void ConnectionsModel::closeConnection(const QString &id)
{
    // Only the first tab shows open connections; the rows of the other are history.
    if (currentTab != 0)
        return;
    const auto found = std::ranges::find_if(active, [&](const models::Connection &c) { return c.id == id; });
    if (found == active.end())
        return;
    // This copy is needed because showActive() replaces the list the iterator points into, and a
    // failed close needs the whole record to put the row back.
    const models::Connection closed = *found;
    // The id is noted before the request goes out, so a refresh that arrives while the core is
    // answering does not bring the row back.
    closedByUser.insert(id);
    QList<models::Connection> rest = active;
    rest.removeIf([&](const models::Connection &c) { return c.id == id; });
    showActive(std::move(rest));
    std::weak_ptr<int> weak = alive;
    launch(QStringLiteral("connections: close one"), [this, weak, closed]() -> Task<void> {
        bool ok = false;
        // An exception counts as a refusal, so both end in the same restoring steps below.
        try {
            ok = co_await core.close(closed.id);
        } catch (...) {
            ok = false;
        }
        if (ok || weak.expired())
            co_return;
        // The core still carries it: hiding it would leave the user believing it gone.
        closedByUser.remove(closed.id);
        // The row is put back only if a refresh has not done so already, since ids must name one
        // row each. Sorting returns it to its place by start time.
        if (std::ranges::none_of(active, [&](const models::Connection &c) { return c.id == closed.id; })) {
            QList<models::Connection> back = active;
            back.push_back(closed);
            std::ranges::stable_sort(
                back, [](const models::Connection &a, const models::Connection &b) { return a.start > b.start; });
            showActive(std::move(back));
        }
        core.notify(AppLocalizations().operationFailed());
    });
}

// The model may disappear during the question or the closing, so it is checked after both. The ids
// are not noted as closed by the user, so the refresh at the end moves the vanished connections
// into the history, unlike a single close.
Task<void> ConnectionsModel::runCloseAll()
{
    std::weak_ptr<int> weak = alive;
    if (!co_await core.confirmCloseAll())
        co_return;
    if (weak.expired())
        co_return;
    co_await core.closeAll();
    if (weak.expired())
        co_return;
    co_await tick();
}

void ConnectionsModel::closeAll()
{
    launch(QStringLiteral("connections: close all"), runCloseAll());
}

void ConnectionsModel::copyProcessName(const QString &process)
{
    if (process.isEmpty())
        return;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(process);
    core.notify(AppLocalizations().copiedPackageName(process));
}

int ConnectionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown.size());
}

QVariant ConnectionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown.size())
        return {};
    const models::Connection &c = shown[index.row()];
    switch (role) {
    case IdRole:
        return c.id;
    case DescRole:
        return c.desc();
    case ChainRole: {
        if (c.chains.isEmpty())
            return QStringLiteral("-");
        // The chain is shown in reverse of the stored order: a stored list of a, b reads "b → a".
        QStringList reversed;
        for (auto it = c.chains.crbegin(); it != c.chains.crend(); ++it)
            reversed << account::proxy_chain::shownNodeName(*it);
        return reversed.join(QStringLiteral(" → "));
    }
    case UploadRole:
        // A missing count is shown as zero traffic.
        return models::TrafficValue{qint64(c.upload.value_or(0))}.show();
    case DownloadRole:
        return models::TrafficValue{qint64(c.download.value_or(0))}.show();
    case AgeRole:
        return connectionAge(c.start, Clock::instance().now());
    case ProcessRole:
        return c.metadata.process;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionsModel::roleNames() const
{
    return {{IdRole, "connectionId"},   {DescRole, "desc"}, {ChainRole, "chain"},    {UploadRole, "upload"},
            {DownloadRole, "download"}, {AgeRole, "age"},   {ProcessRole, "process"}};
}

} // namespace vesk
