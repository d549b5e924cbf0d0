// The navigation mode of the journey plug-in: a person who opens every page of the client's routers, looks for a
// visible way back and takes it.
#pragma once

class QObject;

namespace journey {

// The driver of VESK_JOURNEY=navigation; it writes to the journey log as the other modes do.
// VESK_NAVIGATION_PART     which routes after signing in: empty for the account router's pages, "tools" for the
//                          pages the shell registers for the tools and the logs tab, "recharge" for the top-up
//                          (offered by the user centre of a V2Board panel), "rules" for the custom rules of the
//                          current profile, "links" for the user centre's links and "payment" for a plan paid by
//                          card, both on a desktop without a browser.
// VESK_NAVIGATION_TICKET   the subject of a ticket the user has, for its conversation.
// VESK_NAVIGATION_ARTICLE  "<Chinese title>|<English title>" of an article the documentation lists, for its page.
QObject *createNavigationDriver();

} // namespace journey
