#pragma once

namespace vesk {

class PageRegistry;

// The user centre of "/mine" and the pages it stacks over itself (signed-in devices, tools).
void registerMinePages(PageRegistry &registry);

} // namespace vesk
