#pragma once

#include <QString>

namespace vesk::boardsdk {

// The panel families the SDK talks to; `xv2b` panels speak the V2Board dialect.
enum class PanelType { vuzuzi, v2board, xv2b };

// "vuzuzi", "v2board", "xv2b".
QString toJsonName(PanelType type);
// "PanelType." and the name.
QString toString(PanelType type);
// The value whose name equals the text in lower case; `vuzuzi` for any other text (surrounding spaces included).
PanelType panelTypeFromString(const QString &text);
// Whether the panel is spoken to in the V2Board dialect (raw token, V2Board classes).
inline bool usesV2BoardClasses(PanelType type)
{
    return type != PanelType::vuzuzi;
}

} // namespace vesk::boardsdk
