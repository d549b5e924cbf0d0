// What the account home hands a skin: ready-made pieces (components) and the two live binders. A piece left
// empty is drawn as nothing. `connectArea` is created with a `diameter` property set to the button's size.
import QtQml
import Vesk

QtObject {
    // The compact layout: the content at most 480 wide and never two columns.
    property bool compact: false
    property list<Component> topItems
    property Component usage: null
    property Component nodeSelector: null
    property Component outboundMode: null
    property Component connectArea: null
    property HomeStatusSource liveStatus: HomeStatusSource {}
    property LiveConnectBinding liveConnect: LiveConnectBinding {}
}
