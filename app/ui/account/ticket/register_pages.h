#pragma once

namespace vesk {

class PageRegistry;

// "My Tickets" and a ticket's conversation, both above the user centre.
void registerTicketPages(PageRegistry &registry);

} // namespace vesk
