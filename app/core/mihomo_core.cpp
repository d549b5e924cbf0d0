/*
 * Sets up the process's facade over the core handler and prepares the home folder the core works
 * in. Initialising copies the missing geodata files through a loader function and then starts the
 * log; a failed copy is logged and start-up goes on. The tunnel options at the end do not depend
 * on the facade: they are built from the arguments and fixed addresses.
 */
#include "core/mihomo_core.h"

#include "common/app_path.h"
#include "common/core_executable.h"
#include "core/core_messages.h"
#include "log/common_print.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <stdexcept>

namespace vesk {

MihomoCore &MihomoCore::instance()
{
    // A function-local static runs this lambda on the first call only, and the hooks must be
    // complete before they are moved into the handler.
    static MihomoCore core([] {
        CoreHandlerHooks hooks = CoreHandlerHooks::defaults();
        // The process's core log lines go to the process's message bus, where the core-message manager listens.
        hooks.coreMessages = [](const Json &message) { clashMessage().add(message); };
        return std::make_unique<ExternalCoreHandler>(std::move(hooks));
    }());
    return core;
}

MihomoCore::MihomoCore(std::unique_ptr<ExternalCoreHandler> handler) : handler(std::move(handler)) {}

Task<bool> MihomoCore::isInit()
{
    co_return handler->isRunning();
}

Task<bool> MihomoCore::init()
{
    Task<void> copying = initGeo(AppPath::instance().homeDirPath(), applicationAssets());
    co_await copying;
    startLog();
    // Also true after a failed copy, because initGeo logs the error and returns normally.
    co_return true;
}

MihomoCore::AssetLoader MihomoCore::applicationAssets()
{
    return [](const QString &name) -> std::optional<QByteArray> {
        QFile asset(QStringLiteral(":/qt/qml/Vesk/assets/data/") + name);
        // A name without a resource gives none, which initGeo turns into an error.
        if (!asset.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return asset.readAll();
    };
}

// Files are handled one after another. The first failure jumps to the catch, so later files are
// not tried, while those already copied stay.
Task<void> MihomoCore::initGeo(const QString &homeDir, const AssetLoader &loadAsset)
{
    try {
        if (!QDir().mkpath(homeDir)) {
            throw std::runtime_error(("FileSystemException: cannot create " + homeDir).toStdString());
        }
        for (const char *file : coreGeodataFiles) {
            const QString name = QString::fromLatin1(file);
            const QString target = QDir(homeDir).filePath(name);
            // The core updates these files itself later; its copies are newer than the shipped ones.
            if (QFileInfo::exists(target)) {
                continue;
            }
            const auto bytes = loadAsset(name);
            if (!bytes) {
                throw std::runtime_error(("Unable to load asset: assets/data/" + name).toStdString());
            }
            // Shipped data, copied again at the next start when missing; create-only, so a copy the core updated
            // meanwhile is kept.
            if (auto written = platform::writeFileAtomically(target, *bytes,
                                                             {.ownerOnly = false, .replace = false, .userData = false});
                !written && written.error().code != EEXIST) {
                // EEXIST does not get here: a file that appeared after the exists check counts as
                // done.
                throw std::runtime_error(
                    ("FileSystemException: " + written.error().message + ", path = '" + target + "'").toStdString());
            }
        }
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("[initGeo] geo 资源写入失败，降级继续（geoip/geosite 规则可能失效）: ") +
                          QString::fromUtf8(e.what()));
    }
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

models::AndroidVpnOptions externalCoreVpnOptions(std::optional<models::AccessControl> accessControl, bool ipv6, int mtu)
{
    models::AndroidVpnOptions options;
    options.enable = true;
    options.port = 0;
    options.accessControl = std::move(accessControl);
    options.allowBypass = false;
    options.systemProxy = false;
    options.ipv4Address = QStringLiteral("172.19.0.1/30");
    options.ipv6Address = ipv6 ? QStringLiteral("fdfe:dcba:9876::1/126") : QString();
    options.dnsServerAddress = QStringLiteral("172.19.0.2");
    options.mtu = mtu;
    return options;
}

} // namespace vesk
