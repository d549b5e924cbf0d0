/*
 * Runs the account configuration's initialisation and remembers success in one flag, which
 * initialize() sets and dispose() clears.
 */
#include "account/features/domain_status/services/domain_status_service.h"

#include "account/config/board_config.h"
#include "log/file_logger.h"
#include "runtime/launch.h"

#include <exception>

namespace vesk::account {

namespace {
const FileLogger statusServiceLogger(QStringLiteral("domain_status_service"));
} // namespace

DomainStatusService::DomainStatusService(ConfigInitializer initializer) : initializer(std::move(initializer)) {}

Task<void> DomainStatusService::initialize()
{
    if (initialized)
        co_return;
    statusServiceLogger.info(QStringLiteral("开始初始化"));
    try {
        // A supplied initializer runs even when a BoardConfig is already installed; only the
        // default branch checks for that.
        if (initializer) {
            co_await initializer();
        } else if (!BoardConfig::installed()) {
            co_await BoardConfig::initialize();
        }
        statusServiceLogger.info(QStringLiteral("V2配置模块初始化成功"));
        initialized = true;
        statusServiceLogger.info(QStringLiteral("初始化完成"));
    } catch (...) {
        statusServiceLogger.error(QStringLiteral("初始化失败"), describeError(std::current_exception()));
        throw;
    }
}

void DomainStatusService::dispose()
{
    statusServiceLogger.info(QStringLiteral("释放资源"));
    // Only the flag goes: an installed BoardConfig stays, and the next default initialize() just
    // sets the flag again.
    initialized = false;
}

} // namespace vesk::account
