#pragma once

namespace vesk {

class PageRegistry;

// The top-up page under the user centre.
void registerPaymentPages(PageRegistry &registry);

} // namespace vesk
