/*
 * Supplies the texts of the about page and turns quick taps on the version text into switching
 * developer mode on. The free functions shape raw values into display text, and AboutModel feeds
 * them from replaceable hooks, so the clock, the core and the notices can be swapped. Construction
 * fills the missing hooks and then asks the core for its version, which arrives later and is
 * announced by changed(). Each tap goes through the tap counter, whose result decides between
 * silence, a hint and enabling.
 */
#include "ui/views/about/about_model.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "core/mihomo_core.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/dev_mode.h"
#include "state/global_state.h"
#include "state/notices.h"

#include <QSysInfo>

#include <stdexcept>

namespace vesk {

QString aboutVersionText(const AppPackageInfo &info)
{
    QString text = QStringLiteral("v") + info.version;
    if (!info.buildNumber.isEmpty())
        text += QStringLiteral(" (") + info.buildNumber + QStringLiteral(")");
    return text;
}

// A text of blanks counts as no version, because the text is trimmed before the empty check. A
// reported "1.19.29" and a reported "v1.19.29" both give "v1.19.29".
QString aboutCoreVersionText(const std::optional<QString> &reported)
{
    const QString version = reported ? reported->trimmed() : QString();
    if (version.isEmpty())
        return QStringLiteral("v1.19.29");
    return version.startsWith(u'v') ? version : QStringLiteral("v") + version;
}

QString aboutPlatformName(const QString &kernelType)
{
    if (kernelType == u"winnt")
        return QStringLiteral("Windows");
    if (kernelType == u"darwin")
        return QStringLiteral("macOS");
    if (kernelType == u"linux")
        return QStringLiteral("Linux");
    if (kernelType.endsWith(u"bsd"))
        return kernelType.left(kernelType.size() - 3).toUpper() + QStringLiteral("BSD");
    return kernelType.isEmpty() ? QStringLiteral("Windows") : kernelType;
}

// The gap is measured from the previous tap, not from the first. Starting from a count of 0 with
// developer mode off, taps 1 to 3 give nothing, taps 4, 5 and 6 report 3, 2 and 1 remaining, and
// tap 7 enables. A gap of exactly 2000 ms continues the count, while 2001 ms makes the new tap
// number 1.
DevModeTapCounter::Step DevModeTapCounter::tap(qint64 nowMs, bool devModeOn)
{
    if (lastTap && nowMs - *lastTap > maxGap.count())
        taps = 0;
    lastTap = nowMs;
    ++taps;
    if (devModeOn)
        return {};
    if (taps >= tapsNeeded) {
        taps = 0;
        return {Outcome::enable, 0};
    }
    if (taps >= 4)
        return {Outcome::remaining, tapsNeeded - taps};
    return {};
}

AboutSources AboutSources::standard()
{
    AboutSources sources;
    sources.packageInfo = [] {
        try {
            return globalState().packageInfo();
        } catch (const std::logic_error &) {
            // Read before start-up loaded it: the built-in values, as start-up would fall back to.
            return StateBootstrap::defaultPackageInfo();
        }
    };
    sources.coreVersion = [] { return MihomoCore::instance().getVersion(); };
    sources.notify = [](const QString &text) { notices::showNotifier(text); };
    sources.monotonicMs = [] { return Clock::instance().monotonicMs(); };
    sources.kernelType = [] { return QSysInfo::kernelType(); };
    // The kernel version is added only when it is known and the product name does not contain it
    // already, so the text has no empty brackets and no repeated number.
    sources.systemVersion = [] {
        const QString pretty = QSysInfo::prettyProductName();
        const QString kernel = QSysInfo::kernelVersion();
        return kernel.isEmpty() || pretty.contains(kernel) ? pretty : pretty + QStringLiteral(" (") + kernel + u')';
    };
    return sources;
}

AboutModel::AboutModel(QObject *parent) : AboutModel(nullptr, {}, parent) {}

AboutModel::AboutModel(ProviderContainer *given, AboutSources supplied, QObject *parent)
    : QObject(parent), container(given), sources(std::move(supplied))
{
    // The hooks must be complete before the launch below, since loadCoreVersion() calls one of
    // them.
    fillMissingHooks(sources, AboutSources::standard(), &AboutSources::packageInfo, &AboutSources::coreVersion,
                     &AboutSources::notify, &AboutSources::monotonicMs, &AboutSources::kernelType,
                     &AboutSources::systemVersion);
    launch(QStringLiteral("about: core version"), loadCoreVersion());
}

AboutModel::~AboutModel() = default;

ProviderContainer &AboutModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

QString AboutModel::versionText() const
{
    return aboutVersionText(sources.packageInfo());
}

QString AboutModel::platform() const
{
    return aboutPlatformName(sources.kernelType());
}

QString AboutModel::systemVersion() const
{
    return sources.systemVersion();
}

// The model can be destroyed while the core is answering, so after the await no member is touched
// until the weak pointer shows that the model still exists.
Task<void> AboutModel::loadCoreVersion()
{
    const std::weak_ptr<int> weak = alive;
    std::optional<QString> version;
    // This copy lives in the coroutine's frame, so the function outlasts the await even if the
    // model and its hooks are gone by then.
    const auto call = sources.coreVersion;
    try {
        version = co_await call();
    } catch (const std::exception &) {
        // The page then shows the built-in text, as it does for a core that names no version.
        version.reset();
    }
    // A core that names no version on the first load equals the initial empty value, so no signal
    // is sent and the page keeps the built-in text.
    if (weak.expired() || version == reportedVersion)
        co_return;
    reportedVersion = std::move(version);
    emit changed();
}

void AboutModel::onVersionTap()
{
    const bool on = state().read(devModeProvider);
    const DevModeTapCounter::Step step = counter.tap(sources.monotonicMs(), on);
    switch (step.outcome) {
    // The counter has already gone back to 0 here. Enabling runs as its own task, and the notice
    // does not wait for it to finish.
    case DevModeTapCounter::Outcome::enable:
        launch(QStringLiteral("about: developer mode"), state().read(devModeProvider.notifier()).enable());
        sources.notify(AppLocalizations().devModeEnabled());
        break;
    case DevModeTapCounter::Outcome::remaining:
        sources.notify(AppLocalizations().tapMoreForDevMode(step.remaining));
        break;
    case DevModeTapCounter::Outcome::nothing:
        break;
    }
}

} // namespace vesk
