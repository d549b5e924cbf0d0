// The navigation mode of the journey plug-in: a person who opens every page of the client's routers, looks for a
// visible way back and takes it.
#pragma once

class QObject;

namespace journey {

// The driver of VESK_JOURNEY=navigation; it writes to the journey log as the other modes do.
// VESK_NAVIGATION_TICKET   the subject of a ticket the user has, for its conversation.
// VESK_NAVIGATION_RECHARGE set for a panel whose user centre offers the top-up.
// VESK_NAVIGATION_MORE     set to check also the signed-in devices, an article and the tools' pages, which do not
//                          pass yet (VESK_NAVIGATION_ARTICLE: "<Chinese title>|<English title>" of an article).
QObject *createNavigationDriver();

} // namespace journey
