// What a dialog or sheet of the account area shows its content in: the brand scope outside the classic skin
// when a brand colour is set, else nothing around it.
import QtQuick
import Vesk

BrandHomeScope {
    // With nothing to wrap, the brand text is left empty so the theme stays untouched.
    brandText: VeskUi.popupScopeWraps ? VeskUi.buildBrandText() : ""
    accentBrandText: VeskUi.buildBrandText()
}
