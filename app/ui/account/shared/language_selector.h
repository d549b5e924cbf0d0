#pragma once

#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk::account {

// The globe button's menu of interface languages: a fixed list, the current one marked. Choosing one writes the
// locale setting; the interface and the saved configuration follow from it.
class LanguageSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map an entry: code, name, flag, current.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed FINAL)

public:
    explicit LanguageSelectorModel(QObject *parent = nullptr);
    explicit LanguageSelectorModel(ProviderContainer &container, QObject *parent = nullptr);

    QVariantList entries() const;
    // The stored locale setting; none when absent.
    std::optional<QString> current() const;
    Q_INVOKABLE void choose(const QString &code);

signals:
    void changed();

private:
    ProviderContainer &state() const;

    ProviderContainer *container = nullptr;
    ProviderSubscription watch;
};

} // namespace vesk::account
