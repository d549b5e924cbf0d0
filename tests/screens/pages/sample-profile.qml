// The sample profile the pictures are fed from: its groups with their kinds and node counts, in the app's texts.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Pane {
    implicitWidth: 480
    implicitHeight: 640
    padding: 16

    readonly property var groups: {
        const all = screenContext.proxies && screenContext.proxies.proxies ? screenContext.proxies.proxies : {};
        const result = [];
        for (const name in all) {
            if (all[name].all)
                result.push({ name: name, type: all[name].type, count: all[name].all.length, now: all[name].now || "" });
        }
        return result;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            text: AppLocalizations.proxies + " · " + (AppLocalizations.localeName)
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: groups
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                text: modelData.name + "  (" + modelData.type + ", " + modelData.count + ")"
                        + (modelData.now ? "  → " + modelData.now : "")
            }
        }
    }
}
