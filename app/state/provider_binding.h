#pragma once

#include "state/provider_container.h"

#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

// Exposes a provider's value (or a selection of it) to QML through a view model's notifying property:
//
//   Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
//   bool connected() const { return isConnected.value(); }
//   ProviderBinding<bool> isConnected{container, runTimeProvider.select(...), this, &ViewModel::connectedChanged};
//
// The binding listens for as long as it lives (keeping the provider alive) and emits the signal, once
// per change by value, after storing the new value. It does not emit for the value it starts with.
template <class T> class ProviderBinding {
public:
    template <class Source>
    ProviderBinding(ProviderContainer &container, const Source &source, std::function<void()> changed)
        : changed(std::move(changed))
    {
        subscription = container.listen(source,
                                        [this](const T &next) {
                                            current = next;
                                            if (ready && this->changed) {
                                                this->changed();
                                            }
                                        },
                                        {.fireImmediately = true});
        ready = true;
    }

    template <class Source, class Owner>
    ProviderBinding(ProviderContainer &container, const Source &source, Owner *owner, void (Owner::*signal)())
        : ProviderBinding(container, source, [owner, signal] { (owner->*signal)(); })
    {
    }

    // The same on the process-wide container.
    template <class Source, class Owner>
    ProviderBinding(const Source &source, Owner *owner, void (Owner::*signal)())
        : ProviderBinding(ProviderContainer::root(), source, owner, signal)
    {
    }

    ProviderBinding(const ProviderBinding &) = delete;
    ProviderBinding &operator=(const ProviderBinding &) = delete;

    // The last value seen; a default value if the provider failed before producing one.
    const T &value() const
    {
        static const T fallback{};
        return current ? *current : fallback;
    }
    QVariant toVariant() const { return QVariant::fromValue(value()); }

private:
    std::function<void()> changed;
    std::optional<T> current;
    ProviderSubscription subscription;
    bool ready = false;
};

} // namespace vesk
