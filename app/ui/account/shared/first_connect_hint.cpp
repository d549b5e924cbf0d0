#include "ui/account/shared/first_connect_hint.h"

#include "log/file_logger.h"
#include "state/app_state_providers.h"
#include "state/preferences.h"

#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger hintLogger(QStringLiteral("first_connect_hint"));

} // namespace

FirstConnectHintModel::FirstConnectHintModel(QObject *parent) : QObject(parent)
{
    try {
        container = &ProviderContainer::root();
    } catch (const std::logic_error &) {
        // A skin's home drawn on its own (its tests, the screenshot harness) has no app state to ask: no bubble, and
        // no preferences file read or written.
        return;
    }
    store = [] { return Preferences::instance().store(); };
    start();
}

FirstConnectHintModel::FirstConnectHintModel(ProviderContainer &given, StoreSource source, QObject *parent)
    : QObject(parent), container(&given), store(std::move(source))
{
    start();
}

void FirstConnectHintModel::start()
{
    runTimeWatch = container->listen(runTimeProvider, [this] {
        if (container->read(runTimeProvider).has_value()) {
            dismiss();
        }
    });
    load();
}

void FirstConnectHintModel::load()
{
    try {
        PreferencesStore *prefs = store ? store() : nullptr;
        if (!prefs) {
            // An unreadable store keeps the hint hidden rather than showing it on every start.
            return;
        }
        if (prefs->getBool(QString::fromLatin1(doneKey)).value_or(false)) {
            return;
        }
        if (container->read(runTimeProvider).has_value()) {
            prefs->setBool(QString::fromLatin1(doneKey), true);
            return;
        }
        visible = true;
        emit shownChanged();
    } catch (const std::exception &e) {
        hintLogger.warning(QStringLiteral("hint state not read"), QString::fromUtf8(e.what()));
    }
}

void FirstConnectHintModel::dismiss()
{
    if (!visible) {
        return;
    }
    visible = false;
    emit shownChanged();
    PreferencesStore *prefs = store ? store() : nullptr;
    if (!prefs || !prefs->setBool(QString::fromLatin1(doneKey), true)) {
        // Dismissed for this run only; the next start asks again.
        hintLogger.warning(QStringLiteral("hint dismissal not stored"));
    }
}

} // namespace vesk::account
