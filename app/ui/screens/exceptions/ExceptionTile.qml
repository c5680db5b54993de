import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// One exception of a list: an optional icon, the title with the "НОВОЕ" badge when it is new,
// its lines, its switch and its remove icon.
PanelCard {
    id: tile
    property string icon
    property color iconColor: Theme.cyan
    property string title
    property bool strongTitle: false
    property bool isNew: false
    property string lines
    property int linesSize: Theme.bodyMedium.size
    property bool wrapAnywhere: false
    property bool on
    property bool switchEnabled
    property string switchName
    property string removeName
    property string removeIcon: "delete"
    property string removeTip
    readonly property var tabStops: [toggle, remove]
    signal switched(bool on)
    signal removed()

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Icon { visible: tile.icon !== ""; name: tile.icon; color: tile.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                PlainText {
                    Layout.fillWidth: !badge.visible
                    text: tile.title
                    font.weight: tile.strongTitle ? 800 : Theme.bodyLarge.weight
                }
                PlainText { id: badge; visible: tile.isNew; text: "НОВОЕ"; color: Theme.gold; font.pixelSize: 11 }
                Item { visible: badge.visible; Layout.fillWidth: true }
            }
            PlainText {
                Layout.fillWidth: true
                visible: text !== ""
                text: tile.lines
                textStyle: Theme.bodyMedium
                font.pixelSize: tile.linesSize
                wrapMode: tile.wrapAnywhere ? Text.WrapAnywhere : Text.Wrap
            }
        }
        VornSwitch {
            id: toggle
            objectName: tile.switchName
            Accessible.name: tile.title
            // The list leads Tab through its rows itself.
            activeFocusOnTab: false
            value: tile.on
            enabled: tile.switchEnabled
            onSwitched: (on) => tile.switched(on)
        }
        RemoveButton {
            id: remove
            objectName: tile.removeName
            glyph: tile.removeIcon
            tip: tile.removeTip
            Accessible.name: tile.removeTip + ": " + tile.title
            onActivated: tile.removed()
        }
    }
}
