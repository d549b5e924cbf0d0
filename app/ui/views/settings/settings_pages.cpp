/*
 * Builds view models on request for QML pages: it probes for the root container, creates the model
 * and ties its lifetime to the page.
 */
#include "ui/views/settings/settings_pages.h"

#include "state/provider_container.h"
#include "ui/views/overrides/override_profile_model.h"
#include "ui/views/settings/network_settings_model.h"
#include "ui/views/settings/tools_model.h"

#include <QQmlEngine>

#include <stdexcept>

namespace vesk {

namespace {
// Explicit C++ ownership keeps the QML garbage collector off the returned object; the parent
// deletes it along with the page.
QObject *ownedBy(QObject *model, QObject *page)
{
    model->setParent(page);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}
} // namespace

bool SettingsPages::stateReady()
{
    // The call is only a probe: a logic_error from it counts as no state.
    try {
        ProviderContainer::root();
        return true;
    } catch (const std::logic_error &) {
        return false;
    }
}

QObject *SettingsPages::tools(QObject *page) const
{
    return stateReady() ? ownedBy(new ToolsModel(), page) : nullptr;
}

QObject *SettingsPages::network(QObject *page) const
{
    return stateReady() ? ownedBy(new NetworkSettingsModel(), page) : nullptr;
}

QObject *SettingsPages::overrideEditor(const QString &profileId, QObject *page) const
{
    if (!stateReady()) {
        return nullptr;
    }
    auto *editor = new OverrideProfileModel();
    editor->setProfileId(profileId);
    return ownedBy(editor, page);
}

} // namespace vesk
