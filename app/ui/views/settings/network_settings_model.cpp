/*
 * Reads and changes the network settings for QML, keeping no copy of them: getters read the store,
 * setters hand it an altered copy, and the store's listeners then emit one common change signal.
 * Text and dialog results pass through a parser first, and input that fails it leaves the settings
 * as they were. Work outside the store, such as saving, a full core setup or probing a port, goes
 * through hooks that can be replaced or left empty. The two resets ask the user first and so run
 * as coroutines that may outlive the model.
 */
#include "ui/views/settings/network_settings_model.h"

#include "common/app_localizations.h"
#include "models/profile.h"
#include "runtime/enum_table.h"
#include "runtime/launch.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/notices.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>

namespace vesk {

namespace {

// The option that gets the "default" note, and the fallback when the stored MTU is not on the
// list.
constexpr int kDefaultMtu = 9000;

// The names come in the order of the enum table. Lists of texts made from the same table therefore
// match these by position.
template <class E> QStringList jsonNames()
{
    QStringList out;
    for (E value : models::enumValues<E>()) {
        out << models::toJsonName(value);
    }
    return out;
}

// Dialog results arrive from QML as a variant: undefined (dismissed) or the value.
std::optional<QString> settingTextOf(const QVariant &value)
{
    // A dismissed dialog has to stay distinct from a value, or closing it would count as a choice.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

// Applies the change to a copy and hands that back as the new state, so fields the change does not
// touch are kept. The callers' lambdas hold locals by reference, so the change has to run before
// this call returns.
void updateClash(ProviderContainer &c, const std::function<void(models::ClashConfig &)> &change)
{
    c.read(patchClashConfigProvider.notifier()).updateState([&](const models::ClashConfig &config) {
        models::ClashConfig next = config;
        change(next);
        return next;
    });
}

// The same pattern for the network properties, which live in a store of their own.
void updateNetwork(ProviderContainer &c, const std::function<void(models::NetworkProps &)> &change)
{
    c.read(networkSettingProvider.notifier()).updateState([&](const models::NetworkProps &props) {
        models::NetworkProps next = props;
        change(next);
        return next;
    });
}

} // namespace

std::optional<int> parsePortText(const QString &text)
{
    const std::optional<qint64> value = models::parseHeaderInteger(QStringView(text).trimmed());
    // Both ends are allowed: 1 and 65535 pass, while 0 and 65536 give none. The check also makes
    // the narrowing to int below lossless.
    if (!value || *value < 1 || *value > 65535) {
        return std::nullopt;
    }
    return int(*value);
}

std::optional<QString> parseTestUrlText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Strict parsing refuses malformed text instead of repairing it, as the tolerant mode would.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    // A valid URL is not enough: an ftp address, or an http one without a host, is refused too.
    if ((scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    // The user's own spelling is kept apart from the outer spaces, not the form QUrl would write.
    return trimmed;
}

QList<int> mtuOptions()
{
    return {9000, 1500, 1400};
}

QString mtuOptionText(int mtu)
{
    AppLocalizations texts;
    const QString note = mtu == kDefaultMtu ? texts.mtuDefaultFastest() : texts.mtuStabler();
    // The two code points are full-width parentheses around the note. Every option gets a note
    // here, unlike in the subtitle, where only the default has one.
    return QString::number(mtu) + QChar(0xFF08) + note + QChar(0xFF09);
}

QString mtuSubtitle(int mtu)
{
    if (mtu != kDefaultMtu) {
        return QString::number(mtu);
    }
    return QString::number(mtu) + QChar(0xFF08) + AppLocalizations().mtuDefault() + QChar(0xFF09);
}

int mtuDialogValue(int mtu)
{
    // A stored value such as 1420 is not among the options, so the dialog opens on 9000. The
    // stored value itself is not changed.
    return mtuOptions().contains(mtu) ? mtu : kDefaultMtu;
}

NetworkSettingsModel::Hooks NetworkSettingsModel::defaultHooks()
{
    // The controller is looked up each time a hook runs, not once here, so a hook called while
    // there is none simply does nothing.
    const auto controller = [] { return globalState().appController(); };
    // The list is filled by position, so its order has to match the members of Hooks.
    return {
        [controller] {
            if (AppControllerInterface *c = controller()) {
                c->resetTunAdminDenied();
            }
        },
        [controller]() -> Task<void> {
            if (AppControllerInterface *c = controller()) {
                auto saving = c->savePreferences();
                co_await saving;
            }
        },
        [] {
            if (AppControllerInterface *c = globalState().appController()) {
                c->setupClashConfigDebounce();
            }
        },
        &NetworkSettingsModel::portUnavailableHere,
    };
}

std::optional<QString> NetworkSettingsModel::portUnavailableHere(int port, bool allowLan)
{
    QTcpServer probe;
    // Binding the port is the test itself. With LAN access every interface is tried, otherwise
    // only loopback, so a port can be free in one case and taken in the other.
    if (probe.listen(allowLan ? QHostAddress::Any : QHostAddress::LocalHost, static_cast<quint16>(port))) {
        // The probe has to let go of the port, or it would itself keep the core from using it.
        probe.close();
        return std::nullopt;
    }
    return probe.errorString();
}

NetworkSettingsModel::NetworkSettingsModel(QObject *parent) : NetworkSettingsModel(nullptr, defaultHooks(), parent) {}

NetworkSettingsModel::NetworkSettingsModel(ProviderContainer *state, Hooks given, QObject *parent)
    : QObject(parent), container(state), hooks(std::move(given))
{
    ProviderContainer &c = providers();
    // All three stores feed one signal, so a change in any of them makes QML read every property
    // bound to it again.
    subscriptions.push_back(c.listen(patchClashConfigProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(networkSettingProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(appSettingProvider, [this] { emit changed(); }));
}

ProviderContainer &NetworkSettingsModel::providers() const
{
    // Without a container of its own, the model works on the process's root container.
    return container ? *container : ProviderContainer::root();
}

bool NetworkSettingsModel::systemProxy() const
{
    return providers().read(networkSettingProvider).systemProxy;
}

void NetworkSettingsModel::setSystemProxy(bool value)
{
    updateNetwork(providers(), [&](models::NetworkProps &p) { p.systemProxy = value; });
}

int NetworkSettingsModel::mixedPort() const
{
    return providers().read(patchClashConfigProvider).mixedPort;
}

QString NetworkSettingsModel::portSubtitle() const
{
    AppLocalizations texts;
    return texts.proxyPortDesc() + QStringLiteral(" · ") + texts.currentLabel() + QLatin1Char(' ') +
           QString::number(mixedPort());
}

QString NetworkSettingsModel::validatePort(const QString &text) const
{
    // The form is checked before the port is probed, so the probe is only ever given a number from
    // 1 to 65535.
    const std::optional<int> port = parsePortText(text);
    if (!port) {
        return AppLocalizations().portMustBeNumber();
    }
    // An empty text tells the dialog that the port is acceptable.
    return unavailableText(*port).value_or(QString());
}

std::optional<QString> NetworkSettingsModel::unavailableText(int port) const
{
    // The port in effect is held by the client's own core.
    if (port == mixedPort() || !hooks.portUnavailable) {
        // Without this exception, confirming the dialog unchanged while the core runs would be
        // refused. With no hook set, every port counts as available.
        return std::nullopt;
    }
    const std::optional<QString> reason = hooks.portUnavailable(port, allowLan());
    if (!reason) {
        return std::nullopt;
    }
    // The reason is the system's own error text, put after the port label and number.
    return AppLocalizations().proxyPort() + QLatin1Char(' ') + QString::number(port) + QStringLiteral(": ") + *reason;
}

void NetworkSettingsModel::changePort(const QVariant &text)
{
    const std::optional<QString> given = settingTextOf(text);
    const std::optional<int> port = given ? parsePortText(*given) : std::nullopt;
    // Checked again here, because the port may have been taken since the dialog validated it, and
    // QML can call this without validating at all.
    if (port && !unavailableText(*port)) {
        updateClash(providers(), [&](models::ClashConfig &c) { c.mixedPort = *port; });
    }
}

QStringList NetworkSettingsModel::bypassDomain() const
{
    return providers().read(networkSettingProvider).bypassDomain;
}

void NetworkSettingsModel::setBypassDomain(const QStringList &value)
{
    updateNetwork(providers(), [&](models::NetworkProps &p) { p.bypassDomain = value; });
}

bool NetworkSettingsModel::tun() const
{
    return providers().read(patchClashConfigProvider).tun.enable;
}

void NetworkSettingsModel::setTun(bool value)
{
    // The refusal flag is set at every start, so TUN comes into effect only once the user asks for it here.
    if (value && hooks.resetTunAdminDenied) {
        // Cleared before the update below, so that whatever reacts to the new value no longer
        // finds the refusal in place.
        hooks.resetTunAdminDenied();
    }
    updateClash(providers(), [&](models::ClashConfig &c) { c.tun.enable = value; });
}

bool NetworkSettingsModel::ipv6() const
{
    return providers().read(patchClashConfigProvider).ipv6;
}

void NetworkSettingsModel::setIpv6(bool value)
{
    updateClash(providers(), [&](models::ClashConfig &c) { c.ipv6 = value; });
    // The store is updated first and the save started after it. The setter does not wait for the
    // save to finish.
    if (hooks.savePreferences) {
        launch(QStringLiteral("network.ipv6"), hooks.savePreferences());
    }
}

QString NetworkSettingsModel::tunStack() const
{
    return models::toJsonName(providers().read(patchClashConfigProvider).tun.stack);
}

QStringList NetworkSettingsModel::tunStackOptions()
{
    return jsonNames<models::TunStack>();
}

void NetworkSettingsModel::changeTunStack(const QVariant &value)
{
    const std::optional<QString> text = settingTextOf(value);
    // A name that is not in the enum gives none, and the stack then stays as it was.
    const auto stack = text ? models::fromJsonName<models::TunStack>(*text) : std::nullopt;
    if (stack) {
        updateClash(providers(), [&](models::ClashConfig &c) { c.tun.stack = *stack; });
    }
}

int NetworkSettingsModel::mtu() const
{
    return providers().read(patchClashConfigProvider).tun.mtu;
}

QVariantList NetworkSettingsModel::mtuOptionList()
{
    QVariantList out;
    // Same source and order as mtuOptionTexts(), so that a value and its text share an index.
    for (int value : mtuOptions()) {
        out << value;
    }
    return out;
}

QStringList NetworkSettingsModel::mtuOptionTexts()
{
    QStringList out;
    for (int value : mtuOptions()) {
        out << mtuOptionText(value);
    }
    return out;
}

void NetworkSettingsModel::changeMtu(const QVariant &value)
{
    // A dismissed dialog is told apart first, so it can never be converted into a number.
    if (!settingTextOf(value)) {
        return;
    }
    bool ok = false;
    const int chosen = value.toInt(&ok);
    // Only listed values are accepted: 1500 is stored, while 1420 or text that is no number is
    // ignored.
    if (!ok || !mtuOptions().contains(chosen)) {
        return;
    }
    updateClash(providers(), [&](models::ClashConfig &c) { c.tun.mtu = chosen; });
    if (hooks.savePreferences) {
        launch(QStringLiteral("network.mtu"), hooks.savePreferences());
    }
}

bool NetworkSettingsModel::allowLan() const
{
    return providers().read(patchClashConfigProvider).allowLan;
}

void NetworkSettingsModel::setAllowLan(bool value)
{
    updateClash(providers(), [&](models::ClashConfig &c) { c.allowLan = value; });
}

bool NetworkSettingsModel::sniffer() const
{
    return providers().read(patchClashConfigProvider).snifferEnable;
}

void NetworkSettingsModel::setSniffer(bool value)
{
    // Setting the same value again would otherwise cost a full setup of the core for nothing.
    if (value == sniffer()) {
        return;
    }
    updateClash(providers(), [&](models::ClashConfig &c) { c.snifferEnable = value; });
    // Sniffing is no update parameter of the core: it takes a full setup.
    if (hooks.setupClashConfigDebounce) {
        hooks.setupClashConfigDebounce();
    }
}

QString NetworkSettingsModel::testUrl() const
{
    return providers().read(appSettingProvider).testUrl;
}

QString NetworkSettingsModel::defaultMixedPort()
{
    // Taken from a freshly made configuration, so it follows the model's own default without a
    // second constant.
    return QString::number(models::ClashConfig{}.mixedPort);
}

QString NetworkSettingsModel::defaultTestUrl()
{
    return models::AppSettingProps::defaultTestUrl();
}

QString NetworkSettingsModel::validateTestUrl(const QString &text) const
{
    // Empty means valid, as with validatePort().
    return parseTestUrlText(text) ? QString() : AppLocalizations().invalidUrl();
}

void NetworkSettingsModel::changeTestUrl(const QVariant &text)
{
    const std::optional<QString> given = settingTextOf(text);
    // Uses the same parser as validateTestUrl(), so whatever the dialog accepted is accepted here,
    // and the trimmed text is what gets stored.
    const std::optional<QString> url = given ? parseTestUrlText(*given) : std::nullopt;
    if (!url) {
        return;
    }
    providers().read(appSettingProvider.notifier()).updateState([&](const models::AppSettingProps &props) {
        models::AppSettingProps next = props;
        next.testUrl = *url;
        return next;
    });
}

QString NetworkSettingsModel::findProcessMode() const
{
    return models::toJsonName(providers().read(patchClashConfigProvider).findProcessMode);
}

QStringList NetworkSettingsModel::findProcessModeOptions()
{
    return jsonNames<models::FindProcessMode>();
}

namespace {
QString processModeText(models::FindProcessMode mode)
{
    AppLocalizations texts;
    switch (mode) {
    case models::FindProcessMode::strict:
        return texts.processMatchStrict();
    case models::FindProcessMode::always:
        return texts.processMatchAlways();
    case models::FindProcessMode::off:
        // Leaves the switch for the "off" text below, which also serves any value without a case.
        break;
    }
    return texts.off();
}
} // namespace

QStringList NetworkSettingsModel::findProcessModeTexts()
{
    QStringList out;
    // Walks the same enum table as findProcessModeOptions(), so the text at an index belongs to
    // the name at that index.
    for (models::FindProcessMode mode : models::enumValues<models::FindProcessMode>()) {
        out << processModeText(mode);
    }
    return out;
}

QString NetworkSettingsModel::findProcessModeText() const
{
    return processModeText(providers().read(patchClashConfigProvider).findProcessMode);
}

void NetworkSettingsModel::changeFindProcessMode(const QVariant &value)
{
    const std::optional<QString> text = settingTextOf(value);
    // Dismissal and an unknown name both end as none and change nothing.
    const auto mode = text ? models::fromJsonName<models::FindProcessMode>(*text) : std::nullopt;
    if (mode) {
        updateClash(providers(), [&](models::ClashConfig &c) { c.findProcessMode = *mode; });
    }
}

void NetworkSettingsModel::resetPage()
{
    // Returns to QML while the question is still open; the reset itself happens later in the
    // launched task.
    launch(QStringLiteral("network.reset"), askAndResetPage());
}

void NetworkSettingsModel::resetBypassDomain()
{
    launch(QStringLiteral("network.resetBypass"), askAndResetBypassDomain());
}

namespace {
// The reset question; true only for Confirm.
Task<bool> confirmReset()
{
    AppLocalizations texts;
    auto question = notices::showMessage(texts.resetTip(), texts.reset());
    const std::optional<bool> answer = co_await question;
    // A dismissed question gives none and a refused one false; neither equals true, so both count
    // as a no.
    co_return answer == std::optional<bool>(true);
}
} // namespace

Task<void> NetworkSettingsModel::askAndResetPage()
{
    // Taken before the wait, because the page and this model may be gone by the time the user
    // answers.
    std::weak_ptr<int> weak = alive;
    auto asking = confirmReset();
    const bool confirmed = co_await asking;
    // Has to come before any use of a member: once the pointer has expired, this object no longer
    // exists.
    if (weak.expired() || !confirmed) {
        co_return;
    }
    // Starts from a fresh set of VPN properties with these four switches on, and every other field
    // falls back to its default. Only the access control is carried over, so the user's rules
    // there survive the reset.
    providers().read(vpnSettingProvider.notifier()).updateState([](const models::VpnProps &props) {
        models::VpnProps next;
        next.enable = true;
        next.systemProxy = true;
        next.ipv6 = true;
        next.allowBypass = true;
        next.accessControl = props.accessControl;
        return next;
    });
    // Of this configuration only the TUN part is reset, with its switch, stack and MTU. The port,
    // IPv6, LAN access and sniffer values stay.
    updateClash(providers(), [](models::ClashConfig &c) { c.tun = models::Tun{}; });
}

Task<void> NetworkSettingsModel::askAndResetBypassDomain()
{
    std::weak_ptr<int> weak = alive;
    auto asking = confirmReset();
    const bool confirmed = co_await asking;
    // The same guard as in the page reset, since setBypassDomain() reads the model's container.
    if (weak.expired() || !confirmed) {
        co_return;
    }
    // Replaces the whole list, so entries the user added are dropped.
    setBypassDomain(models::NetworkProps::defaultBypassDomain());
}

} // namespace vesk
