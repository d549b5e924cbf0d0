#pragma once

namespace vesk {

class PageRegistry;

// The order history under the user centre.
void registerOrderPages(PageRegistry &registry);

} // namespace vesk
