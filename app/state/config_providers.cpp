/*
 * Carries out the writes to the configuration record. A setter copies its field from the current
 * record, changes the copy and hands it back whole, and updateConfig then replaces the record in
 * both the provider and GlobalState. Because each setter starts from the current record,
 * consecutive writes build on one another.
 */
#include "state/config_providers.h"

#include "common/utils.h"
#include "state/global_state.h"

namespace vesk {

models::Config AppConfigNotifier::build()
{
    return globalState().config();
}

void AppConfigNotifier::updateConfig(const Update &update)
{
    models::Config next = update(state());
    if (next == state()) {
        return;
    }
    // GlobalState first: watchers told by setState may read it.
    globalState().setConfig(next);
    // Moved from only here, because setConfig above still needs the record intact.
    setState(std::move(next));
}

// With "Home" and "Home(1)" held by other profiles, "Home" is taken, "Home(1)" is taken too, and
// "Home(2)" is returned.
std::optional<QString> Profiles::uniqueLabel(const QList<models::Profile> &profiles,
                                             const std::optional<QString> &label, const QString &id)
{
    std::optional<QString> candidate = label;
    for (;;) {
        const QString wanted = candidate.value_or(id);
        const bool taken = std::any_of(profiles.begin(), profiles.end(), [&](const models::Profile &other) {
            // A profile without a label never matches, even if its id equals the wanted name.
            return other.id != id && other.label == wanted;
        });
        if (!taken) {
            // Returns the candidate, not the wanted name, so a missing label stays missing when
            // the id is free.
            return candidate;
        }
        candidate = utils::getOverwriteLabel(wanted);
    }
}

void Profiles::setProfile(const models::Profile &profile)
{
    QList<models::Profile> next = currentField();
    models::Profile stored = profile;
    // Settled against the list before the profile goes in; its old entry is skipped by id, so
    // saving it again with the same label adds no number.
    stored.label = uniqueLabel(next, profile.label, profile.id);
    const auto found =
        std::find_if(next.begin(), next.end(), [&](const models::Profile &p) { return p.id == profile.id; });
    if (found == next.end()) {
        next.append(std::move(stored));
    } else {
        *found = std::move(stored);
    }
    setValue(std::move(next));
}

// Unlike setProfile, this does not make the label unique; the function's result is stored as it
// is. For an unknown id the unchanged list is written back, and updateConfig drops it as equal.
void Profiles::updateProfile(const QString &id, const std::function<models::Profile(const models::Profile &)> &update)
{
    QList<models::Profile> next = currentField();
    for (models::Profile &p : next) {
        if (p.id == id) {
            p = update(p);
            break;
        }
    }
    setValue(std::move(next));
}

void Profiles::deleteProfileById(const QString &id)
{
    QList<models::Profile> next = currentField();
    // An id that is not in the list leaves it equal, so no watcher is told.
    next.removeIf([&](const models::Profile &p) { return p.id == id; });
    setValue(std::move(next));
}

void AppRoutingRulesNotifier::setRule(const QString &appName, const std::optional<QString> &target)
{
    models::TextMap next = currentField();
    if (target && !target->isEmpty()) {
        if (const QString *existing = next.find(appName); existing && *existing == *target) {
            // Leaving here, as when there is nothing to remove, also spares the controller a
            // needless rebuild request.
            return;
        }
        next.insert(appName, *target);
    } else if (!next.remove(appName)) {
        return;
    }
    // The rule is stored before the controller is asked, so a rebuild that reads the configuration
    // finds it.
    replaceField(std::move(next));
    // Without a controller the rule is still stored; only the request is skipped.
    if (AppControllerInterface *controller = globalState().appController()) {
        controller->setupClashConfigDebounce();
    }
}

const NotifierProvider<AppConfigNotifier> appConfigProvider;

// Field providers can be disposed when unwatched: their build reads the field from the root record
// again, so no data is lost.
const NotifierProvider<AppSetting> appSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<NetworkSetting> networkSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<VpnSetting> vpnSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<WindowSetting> windowSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<ThemeSetting> themeSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<PatchClashConfig> patchClashConfigProvider{Lifetime::AutoDispose};

const NotifierProvider<Profiles> profilesProvider{Lifetime::AutoDispose};

const NotifierProvider<CurrentProfileId> currentProfileIdProvider{Lifetime::AutoDispose};

const NotifierProvider<AppDAVSetting> appDAVSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<OverrideDns> overrideDnsProvider{Lifetime::AutoDispose};

const NotifierProvider<HotKeyActions> hotKeyActionsProvider{Lifetime::AutoDispose};

const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider{Lifetime::AutoDispose};

const NotifierProvider<ScriptState> scriptStateProvider{Lifetime::AutoDispose};

const NotifierProvider<AppRoutingRulesNotifier> appRoutingRulesProvider;

} // namespace vesk
