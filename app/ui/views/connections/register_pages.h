#pragma once

namespace vesk {

class PageRegistry;

// The connections page: the "/connections" route (it has no navigation page of its own).
void registerConnectionPages(PageRegistry &registry);

} // namespace vesk
