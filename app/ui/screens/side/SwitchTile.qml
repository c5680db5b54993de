import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "qrc:/Veltrix/widgets"

// A card with an icon, a title, an optional subtitle and a switch.
PanelCard {
    id: tile
    property string icon
    property string title
    property string subtitle
    property bool checked
    property bool switchEnabled: true
    signal toggled(bool on)

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon { visible: tile.icon !== ""; name: tile.icon; color: Theme.cyan; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainText { Layout.fillWidth: true; text: tile.title; textStyle: Theme.bodyLarge }
            PlainText {
                Layout.fillWidth: true
                visible: tile.subtitle !== ""
                text: tile.subtitle
                textStyle: Theme.bodyMedium
            }
        }
        VornSwitch {
            objectName: tile.objectName + "Switch"
            Accessible.name: tile.title
            value: tile.checked
            enabled: tile.switchEnabled
            onSwitched: (on) => tile.toggled(on)
        }
    }
}
