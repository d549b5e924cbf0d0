#pragma once

namespace vesk {

class PageRegistry;

// The sign-in pages of the account area.
void registerSignInPages(PageRegistry &registry);

} // namespace vesk
