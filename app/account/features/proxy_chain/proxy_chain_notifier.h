#pragma once

#include "account/features/proxy_chain/proxy_chain_injector.h"
#include "account/features/proxy_chain/proxy_chain_store.h"
#include "enum/enum.h"
#include "models/common.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace vesk::detail {
template <typename T> class SharedOutcome;
}

namespace vesk::account {

// The longest pasted text that is read as share links, in characters: some 2,000 links of 500 characters, far more
// than anyone pastes at once, while the text of any size the paste box would otherwise take goes nowhere near the
// parser, the store and the core's configuration.
inline constexpr qsizetype maxPastedLinksLength = 1'000'000;

// Why a chain the user set up is not carrying traffic. Each field names the node concerned, or is null.
struct ProxyChainIssue {
    QString missingEntry;
    QString missingExit;
    QString providerExit;
    bool operator==(const ProxyChainIssue &) const = default;
};

// What the chain asks of the controller after an edit.
class ProxyChainController {
public:
    virtual ~ProxyChainController() = default;
    virtual Task<void> setupClashConfig() = 0;
    virtual Task<void> updateGroups() = 0;
    virtual Task<bool> changeProxy(QString group, QString proxy) = 0;
};

// Where the chain keeps its file and whom it asks to rebuild; tests put their own before the chain is first read.
struct ProxyChainEnvironment {
    std::function<std::shared_ptr<ProxyChainStore>()> makeStore;
    // Null while there is no controller (that edit is then saved but not applied).
    std::function<ProxyChainController *()> controller;

    // The home folder's file and the shell's controller.
    static std::shared_ptr<const ProxyChainEnvironment> live();
};

extern const StateProvider<std::shared_ptr<const ProxyChainEnvironment>> proxyChainEnvironmentProvider;

// Names of the chain's own kind.
namespace proxy_chain {
inline const QString chainProxyName = QString::fromUtf8(ProxyChainInjector::chainProxyName);
inline const QString defaultNodeName = QStringLiteral("自建节点");
inline const QString apiFallbackNodeName = QStringLiteral("__vesk_api_fallback__");
const QStringList &reservedNames();
const QStringList &nonNodeTypes();
// The name a screen shows for a node. The core's configuration knows the chain's copy by its stored name, which
// must stay; a screen names it in the language shown. Every other name is shown as it is.
QString shownNodeName(const QString &name);
} // namespace proxy_chain

// Every node the running core lists in some group, in first-seen order; groups and the chain's own copy are left
// out.
QStringList subscriptionNodeNames(const QList<models::Group> &groups);
// The groups in which the chain proxy is selected: "GLOBAL" in global mode, otherwise every visible group but it.
QList<models::Group> chainTargetGroups(const QList<models::Group> &groups, models::Mode mode);
std::optional<ProxyChainIssue> detectProxyChainIssue(const ProxyChainData &data, const std::set<QString> &nodeNames,
                                                     ProxyChainBuild lastBuild);

// The user's chain: own nodes, entry and exit. Every edit is saved, applied to the core's configuration and
// followed by the selection of the chain proxy; the state changes before the first wait, so the screen always shows
// the latest edit.
class ProxyChainNotifier final : public Notifier<ProxyChainData> {
public:
    ProxyChainNotifier();
    ~ProxyChainNotifier() override;

    ProxyChainData build() override;

    Task<void> setEntry(std::optional<QString> name);
    Task<void> setExit(std::optional<QString> name);
    Task<void> addManual(Json record);
    // How many nodes were added; 0 at once when nothing parses or the text is longer than maxPastedLinksLength (the
    // paste box says so before it calls).
    Task<int> addFromLinks(QString text);
    Task<void> removeNode(QString name);
    // Sets the unreadable file aside, unlocks and starts from nothing; the configuration is not rebuilt.
    void discardLockedData();
    // At sign-out: clears entry and exit (own nodes stay) and saves; no rebuild.
    Task<void> clearSelectionOnLogout();
    bool isDataLocked() const;
    // Resolves once the first load has finished.
    Task<void> firstLoad();

    int issueStreak() const { return streak; }
    QString chainGroupName() const { return lastChainGroup; }

private:
    Task<void> load();
    Task<void> commit(ProxyChainData next);
    Task<void> syncSelection(bool wasActive, const ProxyChainData &next);
    void reconcile(const QStringList &names);
    void recheckNow();
    void publishIssue(const std::optional<ProxyChainIssue> &issue);
    QList<models::Group> currentGroups();
    std::set<QString> takenNames();
    static QString uniqueName(const QString &base, const std::set<QString> &taken);

    std::shared_ptr<vesk::detail::SharedOutcome<bool>> loaded;
    std::shared_ptr<ProxyChainStore> store;
    std::shared_ptr<const ProxyChainEnvironment> environment;
    // Outlived only by callbacks that must not run on a destroyed notifier.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    bool loadDone = false;
    int streak = 0;
    QString lastChainGroup;
    QMetaObject::Connection buildListener;
};

extern const NotifierProvider<ProxyChainNotifier> proxyChainProvider;
extern const StateProvider<std::optional<ProxyChainIssue>> proxyChainIssueProvider;
// Recomputed with every update of the groups.
extern const Provider<QStringList> subscriptionNodeNamesProvider;

} // namespace vesk::account
