#pragma once

namespace vesk {

class PageRegistry;

// The proxies page: the "/proxies" route and the proxies navigation page.
void registerProxyPages(PageRegistry &registry);

} // namespace vesk
