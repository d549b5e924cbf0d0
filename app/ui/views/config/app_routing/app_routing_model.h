#pragma once

// The per-app routing page: process name to outbound, edited in the configuration, each change applied at once.

#include "models/common.h"
#include "models/config.h"
#include "state/provider_container.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace vesk {

// Targets the core always knows; never marked stale and never offered as nodes.
const QStringList &appRoutingBuiltinTargets();

// Whether a rule's target names nothing the current groups know. Without groups nothing is known, so nothing is
// stale.
bool isStaleAppRoutingTarget(const QString &target, const QList<models::Group> &groups);

struct AppRoutingOutboundOptions {
    // Group names in order, then DIRECT and REJECT, each once.
    QStringList outbounds;
    // Nodes the core can be pointed at: first occurrence only, none named like a group or a built-in target, none
    // the core would never get (empty, a comma, surrounding blanks).
    QList<models::Proxy> nodes;
};
AppRoutingOutboundOptions appRoutingOutboundOptions(const QList<models::Group> &groups);

// Why a typed process name cannot be stored: the core receives "PROCESS-NAME,<name>,<target>" lines, so a comma or
// surrounding blanks would keep the rule from ever reaching it.
enum class ProcessNameProblem { none, empty, comma, blanks };
ProcessNameProblem checkProcessName(const QString &text);

class AppRoutingModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    // The banner while the core is not in rule mode, and its text.
    Q_PROPERTY(bool showModeBanner READ showModeBanner NOTIFY changed)
    Q_PROPERTY(QString modeBannerText READ modeBannerText NOTIFY changed)

public:
    enum Role { ProcessRole = Qt::UserRole + 1, TargetRole, ShownTargetRole, StaleRole };

    explicit AppRoutingModel(QObject *parent = nullptr);
    // state: none uses the process's; changeMode: empty switches through the shell's controller.
    AppRoutingModel(ProviderContainer *state, std::function<void(models::Mode)> changeMode, QObject *parent = nullptr);
    ~AppRoutingModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool showModeBanner() const;
    QString modeBannerText() const;
    // Process names in ordinal order.
    QStringList processNames() const;

    // Whether the add dialog may accept the typed name as it is.
    Q_INVOKABLE bool isValidProcessName(const QString &text) const;
    // What the add dialog's confirm gives: the typed text without surrounding blanks (a pasted name often has
    // them), or empty when even that is no name the core could get.
    Q_INVOKABLE QString processNameFromDialog(const QString &typed) const;
    // The outbound sheet's rows, read once when it opens: {section: true, title} headers and {name, shownName, type}
    // rows.
    Q_INVOKABLE QVariantList outboundRows() const;
    // The sheet opens at 80 % of the window when it offers nodes, else at 50 %.
    Q_INVOKABLE double sheetHeightFraction() const;
    // Sets a rule; an empty target, or a new entry whose name is not valid, changes nothing.
    Q_INVOKABLE bool setTarget(const QString &processName, const QString &target);
    Q_INVOKABLE void remove(const QString &processName);
    Q_INVOKABLE void switchToRuleMode();

signals:
    void changed();

private:
    ProviderContainer &state() const;
    void rebuild();

    struct Row {
        QString process;
        QString target;
        bool stale = false;
    };

    ProviderContainer *container = nullptr;
    std::function<void(models::Mode)> changeMode;
    std::vector<Row> rows;
    std::vector<ProviderSubscription> subscriptions;
};

} // namespace vesk
