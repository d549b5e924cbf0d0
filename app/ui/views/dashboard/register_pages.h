#pragma once

#include <QString>

namespace vesk {

class PageRegistry;

// The routes of the tools page's diagnostic and routing sub-pages, by the page each shows.
inline constexpr auto dashboardRoute = "/dashboard";
inline constexpr auto dnsQueryRoute = "/dns-query";
inline constexpr auto aboutRoute = "/about";
inline constexpr auto appRoutingRoute = "/app-routing";

// Registers the real-time monitor, the DNS query, the about and the per-app routing pages with the page registry.
void registerToolSubPages(PageRegistry &registry);

} // namespace vesk
