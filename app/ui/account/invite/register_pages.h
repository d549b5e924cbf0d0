#pragma once

namespace vesk {

class PageRegistry;

// The invitations page under the user centre.
void registerInvitePages(PageRegistry &registry);

} // namespace vesk
