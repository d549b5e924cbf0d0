/*
 * Passes the proxies pages' requests on to the application controller, which is looked up again
 * for each request and not kept, because it may not exist yet. The latency test, notices and the
 * proxy-chain page do not need that controller and go to the account service, the notifier and the
 * account navigation.
 */
#include "shell/app_proxies_controller.h"

#include "ui/account/account_navigation.h"

#include "account/features/latency/auto_latency_service.h"

#include "shell/controller.h"
#include "state/global_state.h"

namespace vesk {

AppProxiesController::AppProxiesController(ControllerSource controller, Notify notify)
    : controller(std::move(controller)), notify(std::move(notify))
{
}

void AppProxiesController::updateCurrentGroupName(const QString &groupName)
{
    // Two things can be missing: the source itself, which would throw if called empty, and the
    // controller it returns.
    if (AppController *app = controller ? controller() : nullptr)
        app->updateCurrentGroupName(groupName);
}

void AppProxiesController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    if (AppController *app = controller ? controller() : nullptr)
        app->updateCurrentSelectedMap(groupName, proxyName);
}

void AppProxiesController::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    if (AppController *app = controller ? controller() : nullptr)
        app->changeProxyDebounce(groupName, proxyName);
}

void AppProxiesController::updateCurrentUnfoldSet(const models::TextSet &groups)
{
    if (AppController *app = controller ? controller() : nullptr)
        app->updateCurrentUnfoldSet(groups);
}

Task<bool> AppProxiesController::testCurrentGroupNodes()
{
    // Runs only once a screen of the account home has handed the service its state.
    co_return co_await account::autoLatencyService().testCurrentGroupNodes();
}

void AppProxiesController::showNotifier(const QString &text)
{
    // A notifier given at construction replaces the global one, so a text is shown through one of
    // them, not both.
    if (notify)
        notify(text);
    else
        globalState().showNotifier(text);
}

void AppProxiesController::openProxyChain()
{
    account::pushAccountRoute(QStringLiteral("/proxy-chain"));
}

} // namespace vesk
