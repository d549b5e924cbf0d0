#pragma once

#include "account/config/config_settings.h"

#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace vesk::account {

class BoardConfigAccessor;

// A small type-keyed registry of the configuration services: ready instances and factories that build their
// service on first use, once between resets.
class ServiceLocator {
public:
    template <typename T> static void registerSingleton(std::shared_ptr<T> instance)
    {
        state().instances[std::type_index(typeid(T))] = std::move(instance);
    }
    template <typename T> static void registerLazySingleton(std::function<std::shared_ptr<T>()> factory)
    {
        state().factories[std::type_index(typeid(T))] = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return factory();
        };
    }
    // Fails with "Service of type <name> is not registered" when nobody registered the type.
    template <typename T> static std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(getErased(std::type_index(typeid(T))));
    }
    static void reset();

private:
    struct State {
        std::unordered_map<std::type_index, std::shared_ptr<void>> instances;
        std::unordered_map<std::type_index, std::function<std::shared_ptr<void>()>> factories;
    };
    static State &state();
    static std::shared_ptr<void> getErased(std::type_index type);
};

// Wires the account configuration together from its settings: validates them and registers the settings, the
// remote-configuration manager, the parser and the accessor. Never touches the network.
class ModuleInitializer {
public:
    // Throws "Invalid configuration: " + the validation messages joined with ", ". A second call without reset
    // keeps the services of the first.
    static void initialize(const ConfigSettings &settings);
    static std::shared_ptr<BoardConfigAccessor> createConfigAccessor(const ConfigSettings &settings);
    static void reset();
    static bool isInitialized();
};

} // namespace vesk::account
