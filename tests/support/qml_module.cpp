// The client's QML module is a static plugin: a program loads it only when it imports it here. Only the test
// programs that link the QML part of the kit do, so the others need none of the client's higher layers.
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VeskPlugin)
