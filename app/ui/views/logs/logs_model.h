#pragma once

// The logs page: the in-app log newest first, filtered by search text, level keywords and the core's log level,
// updated at most once per 300 ms however fast lines arrive.

#include "models/common.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesk {

// Whether an entry passes the core's log level. The client's own `app` lines count as `info`, and so does the level
// `app` as a threshold, so that choosing it never hides the client's own lines.
bool logPassesLevel(models::LogLevel entry, models::LogLevel threshold);

class LogsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QStringList keywords READ keywords WRITE setKeywords NOTIFY changed)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    // The app-bar actions the page installs into its scaffold: the export of the diagnostics archive.
    Q_PROPERTY(QStringList appBarActions READ appBarActions CONSTANT)

public:
    // Saves the diagnostics archive; false when the user cancelled the save dialog.
    using ExportLogs = std::function<Task<bool>()>;

    enum Role { PayloadRole = Qt::UserRole + 1, DateTimeRole, LevelRole };
    static constexpr std::chrono::milliseconds updateInterval{300};

    explicit LogsModel(QObject *parent = nullptr);
    explicit LogsModel(ProviderContainer *state, QObject *parent = nullptr);
    LogsModel(ProviderContainer *state, ExportLogs exportLogs, QObject *parent = nullptr);
    ~LogsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return isLoading; }
    QString query() const { return state.query; }
    void setQuery(const QString &value);
    QStringList keywords() const { return state.keywords; }
    void setKeywords(const QStringList &value);
    // A tap on an entry's level chip.
    Q_INVOKABLE void addKeyword(const QString &keyword);
    // A level chip tapped inside a page scaffold: the level becomes one of the scaffold's keyword chips, which
    // hands the keywords back to the page (and can be removed there). Without a scaffold, the model keeps it.
    Q_INVOKABLE void tapLevel(QQuickItem *host, const QString &level);
    QStringList appBarActions() const { return {QStringLiteral("export")}; }
    // The export action: runs under the loading bar of the scaffold around `host`, which reports a failure; a
    // saved archive is confirmed, a cancelled save dialog says nothing. Without a scaffold nothing runs.
    Q_INVOKABLE void exportLogs(QQuickItem *host);
    Task<void> runExportLogs(QPointer<QQuickItem> host);

    // The entries shown, newest first.
    const QList<models::Log> &rows() const { return shown; }
    // How often the visible list changed.
    int updates() const { return updateCount; }

signals:
    void changed();

private:
    ProviderContainer &providers() const;
    void onLogs();
    void rebuild();
    void showRows(QList<models::Log> next);

    ProviderContainer *container = nullptr;
    ExportLogs exportHook;
    models::LogsState state;
    QList<models::Log> latest;
    QList<models::Log> shown;
    bool isLoading = true;
    int updateCount = 0;
    std::vector<ProviderSubscription> subscriptions;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
