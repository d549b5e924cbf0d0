/*
 * Connects the core's log messages and the client's configuration to a set of callbacks. The
 * constructor completes the logging and reporting callbacks; start() then joins the message bus
 * and subscribes to three providers, so nothing arrives before it. After that two separate paths
 * run: a core log line passes through onLog, and a configuration change ends in one of the
 * controller's hooks.
 */
#include "core/clash_manager.h"

#include "enum/enum.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "log/file_log_sink.h"
#include "runtime/clock.h"
#include "state/derived_state.h"
#include "state/histories.h"
#include "state/notices.h"

namespace vesk {

namespace {

// Both arguments must deduce the same F, so callers wrap their lambdas in the hook's exact
// std::function type.
template <typename F> void fill(F &hook, F fallback)
{
    if (!hook)
        hook = std::move(fallback);
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

} // namespace

ClashManager::ClashManager(ProviderContainer &container, ClashManagerHooks hooks, MihomoMessage &bus,
                           DialFailureWatch &watch)
    : container(container), hooks(std::move(hooks)), bus(bus), watch(watch)
{
    // "this->" matters here: the plain name is the parameter, which was already moved from.
    fill(this->hooks.writeLogFileLine,
         std::function<void(const QString &)>([](const QString &line) { FileLogSink::instance().write(line); }));
    fill(this->hooks.addLog, std::function<void(const models::Log &)>([&container](const models::Log &log) {
             container.read(logsProvider.notifier()).addLog(log);
         }));
    fill(this->hooks.showNotifier,
         std::function<void(const QString &)>([](const QString &text) { notices::showNotifier(text); }));
    fill(this->hooks.reportIssue, decltype(ClashManagerHooks::reportIssue)(CrashReporter::reportIssue));
    fill(this->hooks.log, std::function<void(const QString &)>([](const QString &line) { commonPrint().log(line); }));
}

ClashManager::~ClashManager()
{
    // The bus holds a plain pointer to this object, so it has to be taken off before the object
    // goes.
    if (registered)
        bus.removeListener(this);
}

void ClashManager::start()
{
    if (!registered) {
        bus.addListener(this);
        registered = true;
    }
    // A repeated start() replaces the earlier subscriptions, while the flag keeps the bus
    // registration single.
    subscriptions.clear();
    subscriptions.push_back(container.listen(needSetupProvider, [this](const NeedSetupState *, const NeedSetupState &) {
        call(hooks.handleChangeProfile);
    }));
    subscriptions.push_back(container.listen(
        updateParamsProvider, [this](const models::UpdateParams *previous, const models::UpdateParams &next) {
            // Without a previous value TUN counts as having been off. TUN going from off to on
            // thus needs a full setup, unless it can be toggled hot; a change that leaves TUN
            // alone takes the lighter update. An empty canHotToggleTun counts as no.
            const bool tunBefore = previous && previous->tun.enable;
            const bool hotToggle = hooks.canHotToggleTun ? hooks.canHotToggleTun() : false;
            if (tunBefore != next.tun.enable && !hotToggle)
                call(hooks.setupClashConfigDebounce);
            else
                call(hooks.updateClashConfigDebounce);
        }));
    subscriptions.push_back(container.listen(appSettingProvider.select([](const auto &s) { return s.openLogs; }),
                                             [this](const bool *, const bool &) { call(hooks.startLog); }));
}

QString ClashManager::logFileLine(const QDateTime &localTime, const models::Log &log)
{
    // Levels are padded to seven characters to keep the columns aligned: a five-letter level gets
    // two spaces.
    return localTime.toString(Qt::ISODateWithMs) + QStringLiteral(" [") +
           models::toJsonName(log.logLevel).toUpper().leftJustified(7, u' ') + QStringLiteral("] [CORE] ") +
           log.payload;
}

void ClashManager::onLog(const models::Log &log)
{
    // The log file and the burst report are extras: whatever goes wrong there, the in-app log and the notice
    // still follow.
    try {
        hooks.writeLogFileLine(logFileLine(Clock::instance().now(), log));
    } catch (...) {
    }
    try {
        if (const std::optional<DialFailureSnapshot> burst = watch.feed(log.payload)) {
            const QMap<QString, QString> tags = dialFailureTags(*burst);
            const QString dominant = tags.value(QStringLiteral("dial_fail_dominant"));
            hooks.log(QStringLiteral("[dial] 窗口内拨号失败成片出现: ") + dominant + QStringLiteral(" ×") +
                      tags.value(QStringLiteral("dial_fail_dominant_count")) + QStringLiteral("(共 ") +
                      tags.value(QStringLiteral("dial_fail_total")) + QStringLiteral(" 次),已上报"));
            hooks.reportIssue(QStringLiteral("core_dial_failures"), dialFailureDetail(*burst), tags, dominant);
        }
    } catch (...) {
    }
    hooks.addLog(log);
    // The order of the tests matters: the throttle is asked last, so lines below error level and
    // noise never reach it.
    if (log.logLevel == models::LogLevel::error && !isCoreLogNotifyNoise(log.payload) &&
        throttle.shouldNotify(log.payload))
        hooks.showNotifier(log.payload);
}

} // namespace vesk
