#pragma once

// The network settings page as a view model: each row reads one field of the configuration and writes it back
// alone. Only TUN, IPv6, MTU and sniffing do more than the write (see the setters).

#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

// The port a text names: an optional sign and decimal digits, or hexadecimal digits after 0x, blanks around
// allowed; none unless it is 1 to 65535.
std::optional<int> parsePortText(const QString &text);
// The trimmed text when it is an http or https URL with a host; none otherwise.
std::optional<QString> parseTestUrlText(const QString &text);
// The TUN MTU row: the offered values, their texts, the subtitle and the value the dialog opens with.
QList<int> mtuOptions();
QString mtuOptionText(int mtu);
QString mtuSubtitle(int mtu);
int mtuDialogValue(int mtu);

class NetworkSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool systemProxy READ systemProxy WRITE setSystemProxy NOTIFY changed)
    Q_PROPERTY(int mixedPort READ mixedPort NOTIFY changed)
    Q_PROPERTY(QString portSubtitle READ portSubtitle NOTIFY changed)
    // What the port dialog's reset writes: the configuration's own default.
    Q_PROPERTY(QString defaultMixedPort READ defaultMixedPort CONSTANT)
    Q_PROPERTY(QStringList bypassDomain READ bypassDomain WRITE setBypassDomain NOTIFY changed)
    Q_PROPERTY(bool tun READ tun WRITE setTun NOTIFY changed)
    Q_PROPERTY(bool ipv6 READ ipv6 WRITE setIpv6 NOTIFY changed)
    Q_PROPERTY(QString tunStack READ tunStack NOTIFY changed)
    Q_PROPERTY(QStringList tunStackOptions READ tunStackOptions CONSTANT)
    Q_PROPERTY(int mtu READ mtu NOTIFY changed)
    Q_PROPERTY(QString mtuSubtitle READ mtuSubtitleText NOTIFY changed)
    Q_PROPERTY(QVariantList mtuOptions READ mtuOptionList CONSTANT)
    Q_PROPERTY(QStringList mtuOptionTexts READ mtuOptionTexts NOTIFY changed)
    Q_PROPERTY(int mtuDialogValue READ mtuDialogValueNow NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan WRITE setAllowLan NOTIFY changed)
    Q_PROPERTY(bool sniffer READ sniffer WRITE setSniffer NOTIFY changed)
    Q_PROPERTY(QString testUrl READ testUrl NOTIFY changed)
    Q_PROPERTY(QString defaultTestUrl READ defaultTestUrl CONSTANT)
    Q_PROPERTY(QString findProcessMode READ findProcessMode NOTIFY changed)
    Q_PROPERTY(QStringList findProcessModeOptions READ findProcessModeOptions CONSTANT)
    Q_PROPERTY(QStringList findProcessModeTexts READ findProcessModeTexts NOTIFY changed)
    Q_PROPERTY(QString findProcessModeText READ findProcessModeText NOTIFY changed)

public:
    // What the rows ask of the shell's controller beyond the configuration write.
    struct Hooks {
        // Lets the next setup request the helper again after a refusal.
        std::function<void()> resetTunAdminDenied;
        std::function<Task<void>()> savePreferences;
        std::function<void()> setupClashConfigDebounce;
        // Why the core could not listen on `port` (on every address when `allowLan`), or none when it could. Empty:
        // every port counts as free.
        std::function<std::optional<QString>(int port, bool allowLan)> portUnavailable;
    };
    // The shell's controller when it is installed; nothing otherwise.
    static Hooks defaultHooks();

    explicit NetworkSettingsModel(QObject *parent = nullptr);
    NetworkSettingsModel(ProviderContainer *state, Hooks hooks, QObject *parent = nullptr);

    bool systemProxy() const;
    void setSystemProxy(bool value);
    int mixedPort() const;
    QString portSubtitle() const;
    static QString defaultMixedPort();
    // The port dialog's check: the error text, or empty. A port another program listens on is refused with the
    // reason, so the setting keeps the port in effect instead of one the core cannot take.
    Q_INVOKABLE QString validatePort(const QString &text) const;
    // Binds `port` for a moment as the core would: the system's reason when that fails, none when it is free.
    static std::optional<QString> portUnavailableHere(int port, bool allowLan);
    // The port dialog's result; none, unparsable and out-of-range texts change nothing.
    Q_INVOKABLE void changePort(const QVariant &text);
    QStringList bypassDomain() const;
    void setBypassDomain(const QStringList &value);
    bool tun() const;
    void setTun(bool value);
    bool ipv6() const;
    void setIpv6(bool value);
    QString tunStack() const;
    static QStringList tunStackOptions();
    // None (the dialog was dismissed) changes nothing.
    Q_INVOKABLE void changeTunStack(const QVariant &value);
    int mtu() const;
    QString mtuSubtitleText() const { return mtuSubtitle(mtu()); }
    static QVariantList mtuOptionList();
    static QStringList mtuOptionTexts();
    int mtuDialogValueNow() const { return mtuDialogValue(mtu()); }
    Q_INVOKABLE void changeMtu(const QVariant &value);
    bool allowLan() const;
    void setAllowLan(bool value);
    bool sniffer() const;
    void setSniffer(bool value);
    QString testUrl() const;
    static QString defaultTestUrl();
    Q_INVOKABLE QString validateTestUrl(const QString &text) const;
    Q_INVOKABLE void changeTestUrl(const QVariant &text);
    QString findProcessMode() const;
    static QStringList findProcessModeOptions();
    static QStringList findProcessModeTexts();
    QString findProcessModeText() const;
    Q_INVOKABLE void changeFindProcessMode(const QVariant &value);

    // The page's reset and the bypass list's reset, each after a confirmation.
    Q_INVOKABLE void resetPage();
    Q_INVOKABLE void resetBypassDomain();
    Task<void> askAndResetPage();
    Task<void> askAndResetBypassDomain();

signals:
    void changed();

private:
    ProviderContainer &providers() const;

    ProviderContainer *container = nullptr;
    std::optional<QString> unavailableText(int port) const;

    Hooks hooks;
    std::vector<ProviderSubscription> subscriptions;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
