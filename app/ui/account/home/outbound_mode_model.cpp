/*
 * Exposes the outbound mode from the client's configuration to QML and passes on the user's choice
 * of another. The model stores no mode of its own: reads go to the configuration provider, and a
 * choice goes out through a callback. The view hears of a new mode only when the watched
 * configuration changes.
 */
#include "ui/account/home/outbound_mode_model.h"

#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "ui/account/subscription/account_home_page_model.h"

namespace vesk::account {

namespace {

const FileLogger modeLogger(QStringLiteral("board_outbound_mode"));

// The start-up's home services carry the client's controller; without them the global state's one serves.
void outboundControllerChangeMode(models::Mode mode)
{
    if (const auto &installed = accountHomeServices().changeMode) {
        installed(mode);
    } else if (AppControllerInterface *controller = globalState().appController()) {
        controller->changeMode(mode);
    }
}

} // namespace

OutboundModeModel::OutboundModeModel(QObject *parent)
    : OutboundModeModel(nullptr, outboundControllerChangeMode, parent)
{
}

OutboundModeModel::OutboundModeModel(ProviderContainer *state, std::function<void(models::Mode)> change,
                                     QObject *parent)
    : QObject(parent), container(state ? state : &ProviderContainer::root()), changeMode(std::move(change))
{
    watch = container->listen(patchClashConfigProvider,
                              [this](const models::ClashConfig *previous, const models::ClashConfig &next) {
                                  // Changes to other configuration fields are filtered out; a
                                  // notification without a previous value counts as a change.
                                  if (!previous || previous->mode != next.mode) {
                                      emit modeChanged();
                                  }
                              });
}

QString OutboundModeModel::mode() const
{
    return models::toJsonName(container->read(patchClashConfigProvider).mode);
}

QString OutboundModeModel::modeName() const
{
    return nameOf(mode());
}

// Any name other than "global" or "direct", including an unknown one, gets the rule text.
QString OutboundModeModel::nameOf(const QString &mode)
{
    const AppLocalizations &texts = appLocalizations();
    if (mode == u"global") {
        return texts.global();
    }
    if (mode == u"direct") {
        return texts.direct();
    }
    return texts.rule();
}

void OutboundModeModel::choose(const QString &name)
{
    // A name that matches no mode is dropped before anything is logged or changed. Choosing the
    // mode already in use is still passed on.
    const std::optional<models::Mode> next = models::fromJsonName<models::Mode>(name);
    if (!next) {
        return;
    }
    modeLogger.debug(QStringLiteral("[BoardOutboundMode] 切换模式到: Mode.") + name);
    if (changeMode) {
        changeMode(*next);
    }
}

} // namespace vesk::account
