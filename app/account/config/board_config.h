#pragma once

#include "models/record.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace vesk::account {

// The remote configuration as the rest of the client reads it. The account platform owns the accessor behind it;
// before that accessor exists every query answers empty.
class BoardConfig : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the remote-configuration accessor has been created.
    virtual bool hasAccessor() const = 0;
    // The accessor's state is ready: the remote configuration has been loaded.
    virtual bool isReady() const = 0;
    // Geodata kind ("mmdb", "asn", "geoip", "geosite") to download URL.
    virtual models::TextMap geoxUrl() const = 0;
    // The API-fallback node as YAML text; empty when there is none.
    virtual QString apiProxyNodeYaml() const = 0;
    virtual QStringList allPanelUrls() const = 0;
    virtual QStringList allSubscriptionUrls() const = 0;

signals:
    // Once each time the remote configuration's data change.
    void configChanged();
};

} // namespace vesk::account
