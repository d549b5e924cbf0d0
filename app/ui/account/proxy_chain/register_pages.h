#pragma once

namespace vesk {

class PageRegistry;

// The proxy-chain page under "/proxy-chain", where the tools list and the proxies view open it.
void registerProxyChainPages(PageRegistry &registry);

} // namespace vesk
