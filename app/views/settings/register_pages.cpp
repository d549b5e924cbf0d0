/*
 * Registers the tools page under its navigation label only; no route is added for it here.
 */
#include "views/settings/register_pages.h"

#include "models/common.h"
#include "views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerSettingsPages(PageRegistry &registry)
{
    registry.registerPage(models::PageLabel::tools,
                          QUrl(QStringLiteral("qrc:/qt/qml/Vesk/views/settings/ToolsView.qml")));
}

} // namespace vesk
