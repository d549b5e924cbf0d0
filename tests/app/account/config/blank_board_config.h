#pragma once

#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/config/remote_config_manager.h"

#include <memory>
#include <vector>

namespace vesk::test {

// A remote configuration installed as the client installs it, with no source to fetch from: a test fills it
// through `loadParsedConfig` and installs nullptr again when it ends.
inline std::shared_ptr<account::BoardConfigAccessor> installBlankBoardConfig()
{
    using namespace account;
    auto accessor = std::make_shared<BoardConfigAccessor>(
        QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"), ConfigurationParser{},
        std::make_shared<RemoteConfigManager>(std::vector<std::unique_ptr<ConfigSource>>{}, 0,
                                              std::chrono::milliseconds(0)));
    BoardConfig::install(accessor);
    return accessor;
}

} // namespace vesk::test
