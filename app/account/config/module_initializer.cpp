/*
 * Registers the configuration services and builds them when they are first asked for.
 * ModuleInitializer::initialize validates the settings, stores a copy and registers factories;
 * ServiceLocator::get later runs a factory once and keeps the result. The registry and the
 * initialized flag are process-wide, so new settings take effect only after
 * ModuleInitializer::reset, which clears both.
 */
#include "account/config/module_initializer.h"

#include "account/config/board_config_accessor.h"
#include "account/config/configuration_parser.h"
#include "account/config/remote_config_manager.h"
#include "log/file_logger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger moduleLogger(QStringLiteral("module_initializer"));
bool initialized = false;

QString typeName(std::type_index type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(type.name());
    // __cxa_demangle allocates its result with malloc, so it is released with free, which also
    // accepts the null of a failed call.
    std::free(demangled);
    // The plain class name, as the messages of the rest of the client name types.
    const auto colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

} // namespace

ServiceLocator::State &ServiceLocator::state()
{
    static State s;
    return s;
}

std::shared_ptr<void> ServiceLocator::getErased(std::type_index type)
{
    auto &s = state();
    // A ready instance comes before a factory, which is what gives a lazily registered type its
    // single object.
    if (const auto it = s.instances.find(type); it != s.instances.end())
        return it->second;
    const auto factory = s.factories.find(type);
    if (factory == s.factories.end())
        throw std::runtime_error(
            (QStringLiteral("Service of type ") + typeName(type) + QStringLiteral(" is not registered")).toStdString());
    // The factory leaves only once it has built its service: one that failed stays for the next get.
    const auto build = factory->second;
    // Runs from a copy because a factory may itself call get, as the accessor's does, and so
    // change both maps meanwhile. For the same reason the entries below are addressed by type and
    // not through the earlier iterator.
    std::shared_ptr<void> instance = build();
    s.instances[type] = instance;
    s.factories.erase(type);
    return instance;
}

void ServiceLocator::reset()
{
    state().instances.clear();
    state().factories.clear();
}

void ModuleInitializer::initialize(const ConfigSettings &settings)
{
    if (initialized) {
        moduleLogger.warning(QStringLiteral("Module already initialized"));
        return;
    }
    try {
        // Validation precedes registration, so rejected settings leave the registry as it was.
        if (!settings.validate())
            throw std::invalid_argument(
                (QStringLiteral("Invalid configuration: ") + settings.getValidationErrors().join(QStringLiteral(", ")))
                    .toStdString());
        moduleLogger.debug(QStringLiteral("Logger配置：") + settings.log.level);
        moduleLogger.info(QStringLiteral("Initializing VUzuzi Config Module V2"));
        moduleLogger.info(QStringLiteral("Panel type: ") + settings.currentProvider);
        moduleLogger.debug(QStringLiteral("Registering services"));
        ServiceLocator::registerSingleton(std::make_shared<ConfigSettings>(settings));
        const RemoteConfigSettings remote = settings.remoteConfig;
        // The factory may run long after this call has returned, so it holds its own copy of the
        // remote settings; the accessor's factory does the same with its two strings.
        ServiceLocator::registerLazySingleton<RemoteConfigManager>([remote] {
            moduleLogger.info(
                QStringLiteral("Creating RemoteConfigManager with %1 sources").arg(remote.sources.size()));
            return std::shared_ptr<RemoteConfigManager>(RemoteConfigManager::fromSettings(remote));
        });
        ServiceLocator::registerLazySingleton<ConfigurationParser>(
            [] { return std::make_shared<ConfigurationParser>(); });
        const QString prefix = settings.apiPrefix;
        const QString provider = settings.currentProvider;
        ServiceLocator::registerLazySingleton<BoardConfigAccessor>([prefix, provider] {
            return std::make_shared<BoardConfigAccessor>(prefix, provider, *ServiceLocator::get<ConfigurationParser>(),
                                                         ServiceLocator::get<RemoteConfigManager>());
        });
        moduleLogger.debug(QStringLiteral("Services registered successfully"));
        // Set last: after an exception the module still counts as uninitialised, and a further
        // call registers everything anew instead of stopping at the warning.
        initialized = true;
        moduleLogger.info(QStringLiteral("Module initialization completed"));
    } catch (const std::exception &e) {
        moduleLogger.error(QStringLiteral("Module initialization failed"), QString::fromUtf8(e.what()));
        throw;
    }
}

std::shared_ptr<BoardConfigAccessor> ModuleInitializer::createConfigAccessor(const ConfigSettings &settings)
{
    // If the module is already initialised, the settings given here are ignored and the accessor
    // belongs to the first ones.
    initialize(settings);
    return ServiceLocator::get<BoardConfigAccessor>();
}

void ModuleInitializer::reset()
{
    moduleLogger.info(QStringLiteral("Resetting module"));
    // Services already handed out live on for as long as their holders keep the shared pointer.
    ServiceLocator::reset();
    initialized = false;
}

bool ModuleInitializer::isInitialized()
{
    return initialized;
}

} // namespace vesk::account
