/*
 * Maps panel types to their names and back; panelTypeFromString compares against toJsonName, so
 * the two directions agree.
 */
#include "boardsdk/core/panel_type.h"

namespace vesk::boardsdk {

QString toJsonName(PanelType type)
{
    switch (type) {
    case PanelType::vuzuzi:
        return QStringLiteral("vuzuzi");
    case PanelType::v2board:
        return QStringLiteral("v2board");
    case PanelType::xv2b:
        return QStringLiteral("xv2b");
    }
    return QStringLiteral("vuzuzi");
}

QString toString(PanelType type)
{
    return QStringLiteral("PanelType.") + toJsonName(type);
}

PanelType panelTypeFromString(const QString &text)
{
    const QString lower = text.toLower();
    // A new enumerator must join this list too, or its name reads back as `vuzuzi`.
    for (const PanelType type : {PanelType::vuzuzi, PanelType::v2board, PanelType::xv2b}) {
        if (toJsonName(type) == lower)
            return type;
    }
    return PanelType::vuzuzi;
}

} // namespace vesk::boardsdk
