#include "state/dev_mode.h"

#include "state/preferences.h"

namespace vesk {

bool DevModeNotifier::build()
{
    // The preferences are in memory once open, so the stored flag is the state from the start.
    PreferencesStore *store = Preferences::instance().store();
    return store && store->getBool(QString::fromLatin1(preferenceKey)).value_or(false);
}

Task<void> DevModeNotifier::change(bool on)
{
    if (state() == on) {
        co_return;
    }
    setState(on);
    co_await Preferences::instance().setFlag(QString::fromLatin1(preferenceKey), on);
}

Task<void> DevModeNotifier::enable()
{
    return change(true);
}

Task<void> DevModeNotifier::disable()
{
    return change(false);
}

const NotifierProvider<DevModeNotifier> devModeProvider;

} // namespace vesk
