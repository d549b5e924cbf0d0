// Forced into the QML type registration's generated files only. Qt 6.4's registrar names the classes of other
// libraries without their namespace when it writes their foreign registrations; these using-directives let those
// unqualified names find the client's classes.
#pragma once

namespace vesk::account {
}
using namespace vesk;
using namespace vesk::account;
