#pragma once

// What the proxies screens ask of the shell's controller. The screens read the state themselves; everything that
// writes the profile, talks to the core for a selection or opens another page goes through here, so the pages run
// and are tested without the shell.

#include "models/common.h"
#include "models/record.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class ProxiesController {
public:
    virtual ~ProxiesController() = default;

    // Makes the group the current profile's current group.
    virtual void updateCurrentGroupName(const QString &groupName) = 0;
    // Records the user's choice of a node in a group in the current profile.
    virtual void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) = 0;
    // Asks the core to switch the group to the node, shortly after the last such request.
    virtual void changeProxyDebounce(const QString &groupName, const QString &proxyName) = 0;
    // Stores the unfolded groups of the flat list in the current profile.
    virtual void updateCurrentUnfoldSet(const models::TextSet &groups) = 0;
    // The automatic latency test of the current group; true when it ran.
    virtual Task<bool> testCurrentGroupNodes() = 0;
    virtual void showNotifier(const QString &text) = 0;
    // Opens the proxy-chain page.
    virtual void openProxyChain() = 0;
};

// The controller the pages use until the shell installs its own: profile writes through the state, selections
// sent to the core through the given function 600 ms after the last request, the groups read back afterwards.
class StateProxiesController : public ProxiesController {
public:
    // Switches a group to a node in the running core; true when the core took it.
    using SelectNode = std::function<Task<bool>(QString group, QString proxy)>;
    // The running core's groups after a switch; none when they could not be read.
    using FetchGroups = std::function<Task<std::optional<QList<models::Group>>>()>;
    using Notify = std::function<void(const QString &)>;

    static constexpr std::chrono::milliseconds changeProxyDelay{600};

    explicit StateProxiesController(ProviderContainer *container = nullptr, SelectNode select = {},
                                    FetchGroups fetchGroups = {}, Notify notify = {});

    void updateCurrentGroupName(const QString &groupName) override;
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) override;
    void changeProxyDebounce(const QString &groupName, const QString &proxyName) override;
    void updateCurrentUnfoldSet(const models::TextSet &groups) override;
    Task<bool> testCurrentGroupNodes() override;
    void showNotifier(const QString &text) override;
    void openProxyChain() override {}

    // Groups whose switch waits for the timer.
    QStringList switchingGroups() const;

private:
    ProviderContainer &state() const;
    void updateProfile(const std::function<void(models::Profile &)> &change);
    Task<void> flush();

    ProviderContainer *container;
    SelectNode select;
    FetchGroups fetchGroups;
    Notify notify;
    models::TextMap pending;
    Timer timer;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// The controller the pages of the process use; a StateProxiesController until the shell installs another.
ProxiesController &proxiesController();
// Installs the process's controller (not owned); none restores the default.
void setProxiesController(ProxiesController *controller);

} // namespace vesk
