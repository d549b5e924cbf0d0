#pragma once

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk::account {

// The banner's body: the reasons, one line each, then the line that says what to do.
QString proxyChainIssueMessage(const ProxyChainIssue &issue, bool tappable);

struct ProxyChainPageSources {
    // A snack bar.
    std::function<void(const QString &)> notify;
    static ProxyChainPageSources standard();
};

// Says why a chain the user set up is not carrying traffic; shows nothing while there is no issue.
class ProxyChainIssueBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tappable READ tappable WRITE setTappable NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit ProxyChainIssueBannerModel(QObject *parent = nullptr);
    explicit ProxyChainIssueBannerModel(ProviderContainer *state, QObject *parent = nullptr);
    ~ProxyChainIssueBannerModel() override;

    bool tappable() const { return isTappable; }
    void setTappable(bool value);
    bool shown() const;
    QString message() const;
    // A tap, only when tappable: opens the proxy-chain page through the account navigation.
    Q_INVOKABLE void open();

signals:
    void changed();
    void openRequested();

private:
    ProviderContainer &state() const;

    ProviderContainer *container;
    bool isTappable = false;
    ProviderSubscription issueWatch;
    ProviderSubscription chainWatch;
};

// The proxy-chain page and its node picker: the two slots, the locked-data banner and the lists to pick from. Every
// edit goes to the chain notifier; the page keeps nothing of its own but the picker's slot.
class ProxyChainPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString entryName READ entryName NOTIFY changed)
    Q_PROPERTY(QString exitName READ exitName NOTIFY changed)
    Q_PROPERTY(bool pickerForEntry READ pickerForEntry NOTIFY pickerChanged)
    // {name, subtitle, disabled} per own node, newest first.
    Q_PROPERTY(QVariantList ownNodes READ ownNodes NOTIFY changed)
    // {name, disabled} per node of the running core.
    Q_PROPERTY(QVariantList providerNodes READ providerNodes NOTIFY changed)

public:
    explicit ProxyChainPageModel(QObject *parent = nullptr);
    ProxyChainPageModel(ProviderContainer *state, ProxyChainPageSources sources, QObject *parent = nullptr);
    ~ProxyChainPageModel() override;

    bool locked() const { return lockedFlag; }
    bool active() const;
    QString entryName() const;
    QString exitName() const;
    bool pickerForEntry() const { return forEntry; }
    QVariantList ownNodes() const;
    QVariantList providerNodes() const;

    Q_INVOKABLE void openPicker(bool entry);
    // A tap on a card: false when the picker stays open.
    Q_INVOKABLE bool pick(const QString &name);
    Q_INVOKABLE void clearSlot(bool entry);
    Q_INVOKABLE void removeNode(const QString &name);
    Q_INVOKABLE void discardLockedData();

signals:
    void changed();
    void pickerChanged();
    void pickerRequested();
    void pickerDone();

private:
    ProviderContainer &state() const;
    ProxyChainNotifier &chain() const;
    const ProxyChainData &data() const;
    // The node in the slot the picker does not fill.
    QString otherNode() const;
    void refresh();

    ProviderContainer *container;
    ProxyChainPageSources sources;
    bool forEntry = true;
    bool lockedFlag = false;
    ProviderSubscription chainWatch;
    ProviderSubscription namesWatch;
};

} // namespace vesk::account
