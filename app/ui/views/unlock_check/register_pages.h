#pragma once

namespace vesk {

class PageRegistry;

// The unlock check page at "/unlock-check", opened from the tools list.
void registerUnlockCheckPages(PageRegistry &registry);

} // namespace vesk
