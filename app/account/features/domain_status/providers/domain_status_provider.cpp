/*
 * Creates the domain service and keeps the published DomainStatusState. build() returns the
 * default state at once and queues the start of the service; initializeService later reports a
 * failure or republishes what is there. A successful start does not by itself set `success`: here
 * only setDomain does that, while storing the domain it is given.
 */
#include "account/features/domain_status/providers/domain_status_provider.h"

#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace vesk::account {

namespace {
const FileLogger statusProviderLogger(QStringLiteral("domain_status_provider"));
} // namespace

std::shared_ptr<DomainStatusService> createDomainStatusService(Ref &ref)
{
    return std::make_shared<DomainStatusService>(ref.watch(domainStatusInitializerProvider));
}

DomainStatusState DomainStatusNotifier::build()
{
    const auto service = ref().watch(domainStatusServiceProvider);
    // The lambda holds a shared pointer, so the service still exists when dispose() is called on
    // it.
    ref().onDispose([service] { service->dispose(); });
    // Started after the build: a configuration that is ready already would otherwise publish from inside it.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, weak = std::weak_ptr<int>(alive), service] {
        // The token is tested first, since mounted() is a call on `this`, which may be gone by the
        // time the timer fires.
        if (weak.expired() || !mounted())
            return;
        launch(QStringLiteral("domain_status_provider"),
               [this, weak, service]() -> Task<void> { return initializeService(service); });
    });
    return DomainStatusState{};
}

Task<void> DomainStatusNotifier::initializeService(std::shared_ptr<DomainStatusService> service)
{
    // Taken before the suspension, so that after co_await the coroutine can tell whether `this`
    // still exists before it touches a member. The exception is stored rather than handled in the
    // catch block, so both outcomes pass that check first.
    const std::weak_ptr<int> weak = alive;
    std::exception_ptr failure;
    try {
        co_await service->initialize();
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak.expired() || !mounted())
        co_return;
    if (!failure) {
        setState(state().copyWith({}));
        statusProviderLogger.info(QStringLiteral("初始化完成"));
        co_return;
    }
    const QString error = describeError(failure);
    statusProviderLogger.error(QStringLiteral("初始化失败"), error);
    setState(state().copyWith(
        {.status = DomainStatus::failed, .errorMessage = QStringLiteral("域名服务初始化失败: ") + error}));
}

void DomainStatusNotifier::setDomain(const QString &domain)
{
    statusProviderLogger.info(QStringLiteral("直接设置域名: ") + maskDomain(domain));
    DomainStatusState next = state();
    next.status = DomainStatus::success;
    next.currentDomain = domain;
    next.availableDomains = QStringList{domain};
    next.lastChecked = Clock::instance().now();
    // A domain that was settled on ends an earlier failure: a `success` state that still reported the failed
    // initialisation would tell its readers both at once.
    next.errorMessage.reset();
    next.latency.reset();
    setState(std::move(next));
}

const StateProvider<DomainStatusService::ConfigInitializer> domainStatusInitializerProvider{
    DomainStatusService::ConfigInitializer{}};

const Provider<std::shared_ptr<DomainStatusService>> domainStatusServiceProvider{createDomainStatusService};

const NotifierProvider<DomainStatusNotifier> domainStatusProvider{Lifetime::KeepAlive};

// Empty until setDomain has stored a domain; a failed initialisation leaves an earlier one in
// place.
const Provider<std::optional<QString>> currentDomainProvider{[](Ref &ref) {
    return ref.watch(domainStatusProvider.select([](const DomainStatusState &s) { return s.currentDomain; }));
}};

} // namespace vesk::account
