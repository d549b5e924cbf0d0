#pragma once

#include "account/common/api_fallback.h"
#include "account/common/api_fallback_injector.h"
#include "account/config/board_config.h"
#include "account/features/proxy_chain/proxy_chain_injector.h"
#include "account/features/proxy_chain/proxy_chain_store.h"
#include "account/security/encrypted_profile_io.h"
#include "core/clash_setup_pipeline.h"
#include "runtime/task.h"

#include <functional>
#include <memory>

namespace vesk::account {

// The account platform's parts of the core's running configuration. Each may be missing: no remote configuration
// means no fallback node and no remote geodata URLs, no chain store or injector means no chain, and no profile
// reader means profile files are read as plain text.
struct PipelineParts {
    std::shared_ptr<BoardConfig> boardConfig;
    std::shared_ptr<ApiFallbackInjector> apiFallback;
    // The fallback listener's credentials; left empty, the process's API fallback gives them.
    std::function<Task<InboundCredentials>()> inboundCredentials;
    std::shared_ptr<EncryptedProfileIo> profileIo;
    std::shared_ptr<ProxyChainStore> chainStore;
    std::shared_ptr<ProxyChainInjector> chainInjector;
};

// Hands the parts to the pipeline's hooks; a missing part leaves its hook as it was.
void installPipelineParts(SetupPipelineHooks &hooks, PipelineParts parts);

} // namespace vesk::account
