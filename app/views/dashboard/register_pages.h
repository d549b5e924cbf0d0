#pragma once

#include <QString>

namespace vesk {

class PageRegistry;

// The routes of the tools page's diagnostic and routing sub-pages, by the page each shows.
inline constexpr auto dashboardRoute = "/tools/dashboard";
inline constexpr auto dnsQueryRoute = "/tools/dns_query";
inline constexpr auto aboutRoute = "/tools/about";
inline constexpr auto appRoutingRoute = "/tools/app_routing";

// Registers the real-time monitor, the DNS query, the about and the per-app routing pages with the page registry.
void registerToolSubPages(PageRegistry &registry);

} // namespace vesk
