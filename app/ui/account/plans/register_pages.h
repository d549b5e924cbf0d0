#pragma once

namespace vesk {

class PageRegistry;

// The plans list ("/plans") and the plan purchase page ("/plans/purchase").
void registerPlanPages(PageRegistry &registry);

} // namespace vesk
