#pragma once

namespace vesk {

class PageRegistry;

// Makes the tools page (with the network settings and the override editor it opens) known to the shell.
void registerSettingsPages(PageRegistry &registry);

} // namespace vesk
