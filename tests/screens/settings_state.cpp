// The configuration the settings, tools and override-editor pictures read: a sample profile with a rule override,
// set up as the application starts unless the harness has set up a state of its own.
#include "models/config.h"
#include "sample_profile.h"
#include "state/global_state.h"
#include "state/provider_container.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

void setUpSettingsState()
{
    using namespace vesk;
    if (!globalState().hasConfig()) {
        models::Config config;
        const models::Profile profile = screens::sampleOverrideProfile();
        config.profiles = {profile};
        config.currentProfileId = profile.id;
        config.appSetting.autoLaunch = true;
        config.patchClashConfig.tun.mtu = 1500;
        globalState().setConfig(config);
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setPackageInfo(StateBootstrap::defaultPackageInfo());
    }
    try {
        ProviderContainer::root();
    } catch (const std::logic_error &) {
        // Lives as long as the process.
        ProviderContainer::setRoot(new ProviderContainer);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(setUpSettingsState)
