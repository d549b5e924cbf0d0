#pragma once

#include "ui/views/proxies/proxies_controller.h"

#include <QString>

#include <functional>

namespace vesk {

class AppController;

// The proxies pages' controller in the running client: every write and every node switch goes through the
// application controller, so a switch reaches the core through its per-group debounce, the core integration's
// node selection and the replay record, exactly as a switch from the tray or the home page does.
class AppProxiesController final : public ProxiesController {
public:
    // The controller of the moment (the root application replaces it after the first frame); none while there is
    // none, and the pages' requests are then dropped.
    using ControllerSource = std::function<AppController *()>;
    using Notify = std::function<void(const QString &text)>;

    explicit AppProxiesController(ControllerSource controller, Notify notify = {});

    void updateCurrentGroupName(const QString &groupName) override;
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) override;
    void changeProxyDebounce(const QString &groupName, const QString &proxyName) override;
    void updateCurrentUnfoldSet(const models::TextSet &groups) override;
    Task<bool> testCurrentGroupNodes() override;
    void showNotifier(const QString &text) override;
    // The proxy-chain page over the current one.
    void openProxyChain() override;

private:
    ControllerSource controller;
    Notify notify;
};

} // namespace vesk
