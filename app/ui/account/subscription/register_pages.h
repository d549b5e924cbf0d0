#pragma once

namespace vesk {

class PageRegistry;

// The account home under "/" and the traffic log under "/subscription".
void registerAccountHomePages(PageRegistry &registry);

} // namespace vesk
