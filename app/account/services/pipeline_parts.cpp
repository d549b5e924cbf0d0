#include "account/services/pipeline_parts.h"

namespace vesk::account {

namespace {

// The hooks call these with their parts by value, so nothing a suspended read or injection uses belongs to a
// hook that may be replaced meanwhile.
Task<QString> readProfile(std::shared_ptr<EncryptedProfileIo> io, QString path)
{
    Task<QString> reading = io->readAsString(path);
    QString text = co_await reading;
    co_return text;
}

Task<void> injectApiFallback(std::shared_ptr<ApiFallbackInjector> injector,
                             std::function<Task<InboundCredentials>()> credentials, Json &config,
                             std::optional<QString> nodeYaml)
{
    // A named task and plain assignment: g++ 12 destroys the result of a co_await inside a conditional expression
    // twice, which freed the cached credentials under their owner.
    InboundCredentials inbound;
    if (credentials) {
        Task<InboundCredentials> asking = credentials();
        inbound = co_await asking;
    }
    injector->apply(config, nodeYaml, inbound);
}

Task<void> injectProxyChain(std::shared_ptr<ProxyChainStore> store, std::shared_ptr<ProxyChainInjector> injector,
                            Json &config)
{
    Task<ProxyChainData> reading = store->readOnce();
    const ProxyChain chain = co_await reading;
    injector->apply(config, chain.entryName, chain.exitName, chain.nodes);
}

} // namespace

void installPipelineParts(SetupPipelineHooks &hooks, PipelineParts parts)
{
    if (const auto board = parts.boardConfig) {
        hooks.remoteGeoxUrls = [board] { return board->geoxUrl(); };
        hooks.apiFallbackNodeYaml = [board]() -> std::optional<QString> {
            const QString text = board->apiProxyNodeYaml();
            if (!text.isEmpty()) {
                return text;
            }
            if (!board->hasAccessor() || !board->isReady()) {
                return std::nullopt;
            }
            return QString();
        };
    }
    if (const auto injector = parts.apiFallback) {
        auto credentials = parts.inboundCredentials;
        if (!credentials) {
            credentials = [] { return ApiFallback::instance().inboundCredentials(); };
        }
        hooks.injectApiFallback = [injector, credentials](Json &config, std::optional<QString> nodeYaml) {
            return injectApiFallback(injector, credentials, config, std::move(nodeYaml));
        };
    }
    if (const auto io = parts.profileIo) {
        hooks.readProfile = [io](QString path) { return readProfile(io, std::move(path)); };
    }
    if (parts.chainStore && parts.chainInjector) {
        hooks.injectProxyChain = [store = parts.chainStore, injector = parts.chainInjector](Json &config) {
            return injectProxyChain(store, injector, config);
        };
    }
}

} // namespace vesk::account
