#pragma once

// The connections page: the core's live connections (refreshed every second), the history of those that went away,
// the text filter, and closing one or all of them.

#include "models/common.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesk {

// What the page asks of the running core and of the user.
struct ConnectionsCore {
    // None when the reply could not be read; empty without a running core.
    std::function<Task<std::optional<QList<models::Connection>>>()> fetch;
    std::function<Task<bool>(QString id)> close;
    std::function<Task<bool>()> closeAll;
    // The "close all" question; true only when the user agreed.
    std::function<Task<bool>()> confirmCloseAll;
    std::function<void(const QString &)> notify;

    // The core facade and the global dialogs.
    static ConnectionsCore standard();
};

// The snapshot's connections, in its order, that the core no longer reports and the user did not close.
QList<models::Connection> closedSince(const QList<models::Connection> &snapshot, const QSet<QString> &current,
                                      const QSet<QString> &closedByUser);
// A connection's age: "1h2m", "2m5s", "42s".
QString connectionAge(const QDateTime &start, const QDateTime &now);
// Whether a connection matches the filter text (case-insensitive; empty matches all).
bool connectionMatches(const models::Connection &connection, const QString &filter);

class ConnectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY changed)
    // Nothing active at all: only the empty state, without the tab switcher and filter.
    Q_PROPERTY(bool activeEmpty READ activeEmpty NOTIFY changed)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    // The app bar's actions, by name: "closeAll".
    Q_PROPERTY(QStringList appBarActions READ appBarActions CONSTANT)
    // Only the active tab's rows can be swiped away (closed).
    Q_PROPERTY(bool swipeEnabled READ swipeEnabled NOTIFY changed)

public:
    enum Role { IdRole = Qt::UserRole + 1, DescRole, ChainRole, UploadRole, DownloadRole, AgeRole, ProcessRole };
    static constexpr std::chrono::milliseconds refreshInterval{1000};

    explicit ConnectionsModel(QObject *parent = nullptr);
    // state: none uses the process's; core: empty members use the standard ones.
    ConnectionsModel(ProviderContainer *state, ConnectionsCore core, QObject *parent = nullptr);
    ~ConnectionsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return isLoading; }
    int tab() const { return currentTab; }
    void setTab(int value);
    QString filterText() const { return filter; }
    // Stored trimmed.
    void setFilterText(const QString &value);
    bool activeEmpty() const { return active.isEmpty(); }
    QStringList appBarActions() const { return {QStringLiteral("closeAll")}; }
    bool swipeEnabled() const { return currentTab == 0; }
    const QList<models::Connection> &activeConnections() const { return active; }
    // The rows of the current tab after the filter.
    const QList<models::Connection> &rows() const { return shown; }

    // Swipe on the Active tab; when the core refuses, the row comes back and the user is told.
    Q_INVOKABLE void closeConnection(const QString &id);
    Q_INVOKABLE void closeAll();
    Q_INVOKABLE void copyProcessName(const QString &process);

    Task<void> tick();
    Task<void> runCloseAll();

signals:
    void changed();

private:
    ProviderContainer &state() const;
    // `replace`: the tab or the filter changed, so the list is a new one; otherwise the rows are merged in.
    void rebuildRows(bool replace = false);
    void mergeRows(QList<models::Connection> next);
    void showActive(QList<models::Connection> list);

    ProviderContainer *container = nullptr;
    ConnectionsCore core;
    Timer timer;
    bool isLoading = true;
    int currentTab = 0;
    QString filter;
    QList<models::Connection> active;
    QList<models::Connection> shown;
    QSet<QString> closedByUser;
    QList<models::Connection> snapshot;
    ProviderSubscription historyWatch;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
