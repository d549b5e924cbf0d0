/*
 * Ties the tools page label to its QML view in the resources, so the registry can supply it.
 */
#include "ui/views/settings/register_pages.h"

#include "models/common.h"
#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerSettingsPages(PageRegistry &registry)
{
    registry.registerPage(models::PageLabel::tools,
                          QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/settings/ToolsView.qml")));
}

} // namespace vesk
