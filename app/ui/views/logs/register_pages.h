#pragma once

namespace vesk {

class PageRegistry;

// The logs page: the "/logs" route and the logs navigation page.
void registerLogPages(PageRegistry &registry);

} // namespace vesk
