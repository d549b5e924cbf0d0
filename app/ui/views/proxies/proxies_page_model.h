#pragma once

// The proxies page: which body it shows, the group tabs that follow the running configuration, the current group's
// grid, its delay test and the page's actions. One grid model per group, kept while the group exists, so a tab keeps
// its scroll position and remembered order when left.

#include "models/selector.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class DelayTester;
class ProxiesController;

class ProxiesPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool listStyle READ listStyle NOTIFY styleChanged)
    Q_PROPERTY(bool actionsInstalled READ actionsInstalled NOTIFY actionsChanged)
    Q_PROPERTY(bool showLocateAction READ showLocateAction NOTIFY actionsChanged)
    Q_PROPERTY(bool showDelayTestButton READ showDelayTestButton NOTIFY actionsChanged)
    Q_PROPERTY(QStringList groupNames READ groupNames NOTIFY groupsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentGroupName READ currentGroupName NOTIFY currentGroupNameChanged)
    Q_PROPERTY(bool delayTesting READ delayTesting NOTIFY delayTestingChanged)
    // The window is in the mobile view: the all-groups button points down (a bottom sheet) instead of right.
    Q_PROPERTY(bool mobileView READ mobileView NOTIFY mobileViewChanged)

public:
    // state, controller, tester: none uses the process's.
    explicit ProxiesPageModel(QObject *parent = nullptr);
    ProxiesPageModel(ProviderContainer *state, ProxiesController *controller, DelayTester *tester,
                     QObject *parent = nullptr);
    ~ProxiesPageModel() override;

    bool listStyle() const { return isList; }
    // While the page is the current page of the scaffold: its actions, floating button and search are installed.
    bool actionsInstalled() const { return installed; }
    bool showLocateAction() const { return installed && tabStyleFlag; }
    bool showDelayTestButton() const { return installed && tabStyleFlag; }
    QStringList groupNames() const { return names; }
    // −1 while there are no groups.
    int currentIndex() const { return index; }
    QString currentGroupName() const;
    bool delayTesting() const { return testing; }
    bool mobileView() const { return mobile; }

    // The grid of a group, made when its tab is first shown.
    Q_INVOKABLE vesk::ProxyGroupModel *groupModel(const QString &groupName);
    // The user moved to another tab.
    Q_INVOKABLE void selectTab(int tabIndex);
    // The user picked a group in the all-groups sheet.
    Q_INVOKABLE void chooseGroup(const QString &groupName);
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void openProxyChain();
    // The floating button: tests the current group's shown nodes; ignored while a test runs.
    Q_INVOKABLE void delayTestCurrentGroup();
    // The locate action: asks the current grid to scroll to its selected node.
    Q_INVOKABLE void scrollToGroupSelected();

    // The test behind the floating button; its nodes are those the current grid shows (none when the grid was
    // never shown).
    Task<void> runDelayTestCurrentGroup();
    // The group remembered as the last one the automatic latency test ran for.
    QString lastAutoTestedGroup() const { return lastAutoTested; }

signals:
    void styleChanged();
    void actionsChanged();
    void groupsChanged();
    void currentIndexChanged();
    void currentGroupNameChanged();
    void delayTestingChanged();
    void mobileViewChanged();
    void scrollToSelectedRequested(const QString &groupName);

private:
    ProviderContainer &state() const;
    ProxiesController &actions() const;
    void onActionsState(const models::ProxiesActionsState &value);
    void onSelectorState(const models::ProxiesSelectorState *previous, const models::ProxiesSelectorState &next);
    void tabChanged(int tabIndex);
    void pruneFavorites();

    ProviderContainer *container = nullptr;
    ProxiesController *controller = nullptr;
    DelayTester *tester = nullptr;
    std::unique_ptr<DelayTester> ownTester;
    bool isList = false;
    bool installed = false;
    bool tabStyleFlag = false;
    bool testing = false;
    bool mobile = false;
    std::optional<models::ProxiesActionsState> lastActions;
    QStringList names;
    int index = -1;
    QString lastAutoTested;
    std::map<QString, std::unique_ptr<ProxyGroupModel>> grids;
    std::vector<ProviderSubscription> subscriptions;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
