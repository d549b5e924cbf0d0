/*
 * Turns the application's connection state into the plain strings and flags that skins read. A
 * live status holds bindings to the run time, traffic, groups, selection, mode and route line;
 * each notification rebuilds one complete value through pure functions, and the base class stores
 * it and signals only when it differs. Field setters take that same path, so one signal serves the
 * whole status. The connect button is separate: it keeps two flags, derives its look from them and
 * passes taps on as a signal.
 */
#include "ui/widgets/skins/live_status.h"

#include "common/app_localizations.h"
#include "common/node_flag.h"
#include "common/utils.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/histories.h"
#include "state/provider_binding.h"

namespace vesk {
namespace {

const QString globalGroup = QStringLiteral("GLOBAL");

// Needs a non-empty list, because the fallback takes its first element. The result points into
// `groups`, so it must not outlive that list.
const models::Group *groupInUse(const QList<models::Group> &groups, models::Mode mode)
{
    for (const models::Group &group : groups) {
        // A group whose `hidden` is unset counts as visible. Outside global mode "GLOBAL" is
        // passed over even when visible.
        const bool fits = mode == models::Mode::global ? group.name == globalGroup
                                                       : !group.hidden.value_or(false) && group.name != globalGroup;
        if (fits)
            return &group;
    }
    // With no match the first group is used as it is, even if it is hidden or, outside global
    // mode, is "GLOBAL" itself.
    return &groups.front();
}

// The member pointer picks the direction, so both directions share one format; without a sample
// the text is "0 B/s".
QString rate(const std::optional<models::Traffic> &sample, models::TrafficValue models::Traffic::*value)
{
    return (sample ? (*sample.*value).show() : QStringLiteral("0 B")) + QStringLiteral("/s");
}

// Members read the current locale at each call and fall back to the English texts before any load.
HomeStatusTexts currentTexts()
{
    const AppLocalizations texts;
    return {texts.connected(), texts.disconnected()};
}

} // namespace

QString currentNodeName(const QList<models::Group> &groups, const models::TextMap &selectedMap, models::Mode mode)
{
    if (groups.isEmpty())
        return {};
    const models::Group &group = *groupInUse(groups, mode);
    const QString selected = group.getCurrentSelectedName(selectedMap.value(group.name));
    // Only a URLTest group's `now` overrides the selection: with "A" selected and `now` "B" the
    // result is "B", while an unset or empty `now` leaves "A".
    if (group.type == models::GroupType::URLTest && group.now && !group.now->isEmpty())
        return *group.now;
    return selected;
}

HomeStatus buildHomeStatus(const std::optional<qint64> &runTimeMs, const std::optional<models::Traffic> &lastSample,
                           const QString &nodeName, const std::optional<NodeLine> &routeLine,
                           const HomeStatusTexts &texts)
{
    HomeStatus status;
    // The presence of a run time is the whole test, so a run time of 0 ms already counts as
    // connected.
    status.connected = runTimeMs.has_value();
    if (status.connected) {
        const QString region = nodeRegionLabel(nodeName);
        // A node name without a region falls back to the connected text, and the route line is
        // appended to either: region "X" with line "Y" gives "X · Y".
        status.label = region.isEmpty() ? texts.connected : region;
        if (routeLine)
            status.label += QStringLiteral(" · ") + routeLine->name;
        status.runTime = utils::getTimeText(*runTimeMs);
    } else {
        status.label = texts.disconnected;
    }
    // Set outside the branch, so a disconnected status still carries the last sample's rates.
    status.up = rate(lastSample, &models::Traffic::up);
    status.down = rate(lastSample, &models::Traffic::down);
    return status;
}

ConnectVisual buildConnectVisual(bool shownConnected, bool notReady)
{
    // Not being ready blocks the button only while disconnected: (true, true) gives busy false, so
    // a shown connection can still be tapped.
    return {shownConnected, !shownConnected && notReady};
}

QString orbDetailLine(const HomeStatus &status, const QString &connectedText)
{
    if (!status.connected)
        return QStringLiteral(" ");
    // This compares texts, so the label and `connectedText` must come from the same language.
    if (status.label == connectedText)
        return status.runTime;
    return status.label + QStringLiteral("  ·  ") + status.runTime;
}

HomeStatusSource::HomeStatusSource(QObject *parent) : QObject(parent)
{
    // Written straight into `current`, as nothing can be listening yet; a source whose fields are
    // never set reads as disconnected.
    current.label = currentTexts().disconnected;
    current.up = current.down = QStringLiteral("0 B/s");
    // `detailLine` looks its text up at each call, so its result can change with the language
    // while the stored fields stay equal.
    connect(&localeWatch, &AppLocalizations::localeChanged, this, &HomeStatusSource::statusChanged);
}

HomeStatusSource::~HomeStatusSource() = default;

void HomeStatusSource::setStatus(const HomeStatus &status)
{
    // Live refreshes often produce an equal status; returning here spares QML from re-reading
    // every property.
    if (status == current)
        return;
    // Stored before the signal, so that slots reading the getters see the new values.
    current = status;
    emit statusChanged();
}

// Changes one field on a copy and hands it to `setStatus`, which keeps the comparison and the
// signal in one place.
template <class T> void HomeStatusSource::setField(T HomeStatus::*field, const T &value)
{
    HomeStatus next = current;
    next.*field = value;
    setStatus(next);
}

// Touches the flag alone; label and run time stay as they were, so a caller setting fields by hand
// must set those too.
void HomeStatusSource::setConnected(bool value)
{
    setField(&HomeStatus::connected, value);
}
void HomeStatusSource::setLabel(const QString &value)
{
    setField(&HomeStatus::label, value);
}
void HomeStatusSource::setRunTime(const QString &value)
{
    setField(&HomeStatus::runTime, value);
}
void HomeStatusSource::setUp(const QString &value)
{
    setField(&HomeStatus::up, value);
}
void HomeStatusSource::setDown(const QString &value)
{
    setField(&HomeStatus::down, value);
}

QString HomeStatusSource::detailLine() const
{
    return orbDetailLine(current, currentTexts().connected);
}

QString HomeStatusSource::runTimeLine() const
{
    return current.connected ? current.runTime : QStringLiteral(" ");
}

struct LiveHomeStatus::Bindings {
    explicit Bindings(LiveHomeStatus *owner)
        : runTime(runTimeProvider, owner, &LiveHomeStatus::refresh),
          lastSample(trafficsProvider.select([](const FixedList<models::Traffic> &samples) {
              // Narrows the list to its last sample, or to nothing when the list is empty.
              return samples.isEmpty() ? std::nullopt : std::optional(samples[samples.size() - 1]);
          }),
                     owner, &LiveHomeStatus::refresh),
          groups(groupsProvider, owner, &LiveHomeStatus::refresh),
          selectedMap(selectedMapProvider, owner, &LiveHomeStatus::refresh),
          mode(patchClashConfigProvider.select([](const models::ClashConfig &c) { return c.mode; }), owner,
               &LiveHomeStatus::refresh),
          line(nodeLineProvider, owner, &LiveHomeStatus::refresh)
    {
    }

    ProviderBinding<std::optional<qint64>> runTime;
    ProviderBinding<std::optional<models::Traffic>> lastSample;
    ProviderBinding<QList<models::Group>> groups;
    ProviderBinding<models::TextMap> selectedMap;
    ProviderBinding<models::Mode> mode;
    ProviderBinding<std::optional<NodeLine>> line;
};

LiveHomeStatus::LiveHomeStatus(QObject *parent) : HomeStatusSource(parent)
{
    // `bindings` stays null until every member is constructed, which is why `refresh` checks for
    // it.
    bindings = std::make_unique<Bindings>(this);
    // Fills the first status without waiting for a provider to change.
    refresh();
    // The label's texts follow the language without any state change.
    connect(&localeWatch, &AppLocalizations::localeChanged, this, &LiveHomeStatus::refresh);
}

// Defined here because `unique_ptr` needs the complete `Bindings` type to delete it.
LiveHomeStatus::~LiveHomeStatus() = default;

void LiveHomeStatus::refresh()
{
    if (!bindings)
        return;
    // All inputs are read anew, so it does not matter which one changed or in what order they
    // notify.
    setStatus(buildHomeStatus(
        bindings->runTime.value(), bindings->lastSample.value(),
        currentNodeName(bindings->groups.value(), bindings->selectedMap.value(), bindings->mode.value()),
        bindings->line.value(), currentTexts()));
}

void LiveConnectBinding::setConnected(bool value)
{
    if (value == shownConnected)
        return;
    shownConnected = value;
    // Also the notification for `busy` and `tappable`, which are computed from the two flags.
    emit visualChanged();
}

void LiveConnectBinding::setNotReady(bool value)
{
    if (value == isNotReady)
        return;
    isNotReady = value;
    emit visualChanged();
}

void LiveConnectBinding::tap()
{
    if (busy())
        return;
    // The shown state is left alone; it changes only when the owner calls `setConnected`.
    emit switchStart();
}

} // namespace vesk
