import QtQuick
import QtQuick.Controls.Material
import Vesk

// The override editor on the sample profile's custom rules, one of them selected.
Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 760
    color: KitColors.surface
    property bool picked: false
    OverrideProfileView {
        anchors.fill: parent
        editor: OverrideProfileModel {
            profileId: "sample"
            onChanged: if (status === OverrideProfileModel.Ready && !pageRoot.picked) {
                pageRoot.picked = true
                toggleSelected("rule-1")
            }
        }
    }
}
