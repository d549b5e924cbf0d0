#pragma once

namespace vesk::skin_layout {

// The orb and brand homes switch to two columns from this width on, unless the home asks for the compact layout.
inline constexpr double wideFromWidth = 640;
// The compact home content is at most this wide.
inline constexpr double compactMaxWidth = 480;
// The skins lay out their texts at most this much larger than designed, whatever the system asks.
inline constexpr double maxTextScale = 1.2;
inline constexpr double navMaxTextScale = 1.1;

bool useWideLayout(bool compact, double width);
double clampTextScale(double scale, double max = maxTextScale);

// The wide layout's right-hand panel: 45 % of the width, 340 to 440.
double widePanelWidth(double availableWidth);
// The connect area's diameter in the wide layout's left area: the smaller of (height − 130) and (width × 0.7),
// 100 to 280.
double wideConnectDiameter(double areaWidth, double areaHeight);
// The connect area's diameter of the single-column home: the height left after the texts under the button,
// or a share of the width, whichever is smaller, within the bounds of the layout.
double fitConnectDiameter(double areaWidth, double areaHeight, bool compact, double textScale);
// Room the status line and speed strip under the connect button take: 73.8 px of text lines at the text scale and
// 48 px of fixed gaps.
double statusReserve(double textScale);
// The connect button's side in a slot of the given size: the height left after the reserve or a share of the width
// (0.42 on the desktop, 0.56 otherwise), whichever is smaller, within 100..260 (desktop) or 100..220.
double connectButtonSize(bool desktop, double maxHeight, double maxWidth, double reserve);
// The height the single-column home counts for its connect slot when it decides whether to scroll: the smallest
// useful connect area (side 100 plus the reserve) shrunk by 0.8.
double connectSlotIntrinsicHeight(double reserve);

// The selected navigation entry: a negative index selects the first one.
int navSelectedIndex(int currentIndex);

} // namespace vesk::skin_layout
