#pragma once

// The DNS query page: resolves a domain through the running core's resolver and lists the answers.

#include "models/common.h"
#include "runtime/task.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class DnsQueryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString recordType READ recordType WRITE setRecordType NOTIFY changed)
    Q_PROPERTY(QStringList recordTypes READ recordTypes CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "none" before the first answer, "failed", "empty" or "answers".
    Q_PROPERTY(QString resultState READ resultState NOTIFY changed)
    // The failure text shown for a result that carries a message.
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)

public:
    // Never fails: problems come back as a result with a message.
    using Resolver = std::function<Task<models::DnsQueryResult>(QString domain, QString type)>;
    enum Role { TypeNameRole = Qt::UserRole + 1, DataRole, TtlRole };

    explicit DnsQueryModel(QObject *parent = nullptr);
    // resolver: empty uses the core facade.
    explicit DnsQueryModel(Resolver resolver, QObject *parent = nullptr);
    ~DnsQueryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QStringList recordTypes();
    QString recordType() const { return type; }
    // An unknown type (or none chosen) is "A". Changing the type runs no query.
    void setRecordType(const QString &value);
    bool loading() const { return isLoading; }
    QString resultState() const;
    QString failureText() const;
    const std::optional<models::DnsQueryResult> &result() const { return current; }

    // Runs a query for the domain trimmed of surrounding blanks; a blank domain does nothing. Only the newest query's
    // answer is shown: an older one that arrives later is dropped, and the page stays busy until the newest ends.
    Q_INVOKABLE void query(const QString &domain);
    Task<void> run(QString domain);

signals:
    void changed();

private:
    Resolver resolver;
    QString type = QStringLiteral("A");
    bool isLoading = false;
    std::optional<models::DnsQueryResult> current;
    quint64 latest = 0;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
