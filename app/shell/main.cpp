/*
 * Passes the process arguments to runApplication and returns its result.
 */
#include "shell/application.h"

#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VeskPlugin)

int main(int argc, char *argv[])
{
    return vesk::runApplication(argc, argv);
}
