/*
 * Keeps the process-wide helper client and falls back to a built-in one that reports no helper and
 * starts nothing.
 */
#include "core/core_helper_client.h"

namespace vesk {

namespace {

class AbsentHelper final : public CoreHelperClient {
public:
    Task<bool> pingHelper() override { co_return false; }
    Task<bool> startCoreByHelper(const QStringList &) override { co_return false; }
    Task<void> stopCoreByHelper() override { co_return; }
};

CoreHelperClient *installed = nullptr;

} // namespace

CoreHelperClient &CoreHelperClient::instance()
{
    static AbsentHelper absent;
    return installed ? *installed : absent;
}

void CoreHelperClient::setInstance(CoreHelperClient *client)
{
    // A borrowed client must stay alive until it is replaced here.
    installed = client;
}

} // namespace vesk
