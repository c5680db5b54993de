import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../theme"
import "../widgets"

// The snack bar host's current message, with its action when it has one. It tells the screens how
// much of the window's bottom it covers, so their bottom actions stay clear of it.
Rectangle {
    id: bar
    objectName: "snackBar"
    visible: SnackBars.showing
    radius: 12
    color: Theme.surface
    border.color: Qt.rgba(1, 1, 1, 0.08)
    implicitHeight: row.implicitHeight + 24

    Binding {
        target: SnackBarClearance
        property: "height"
        value: bar.visible && bar.parent ? bar.parent.height - bar.y : 0
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon {
            visible: SnackBars.icon.length > 0
            name: SnackBars.icon
            size: 20
            color: SnackBars.accent
        }
        PlainText {
            objectName: "snackBarText"
            Layout.fillWidth: true
            text: SnackBars.text
            // However long a text reaches it, the bar stays a few lines high.
            maximumLineCount: 4
            elide: Text.ElideRight
            textStyle: Theme.bodyLarge
            color: SnackBars.accent
            font.weight: 700
        }
        Text {
            objectName: "snackBarAction"
            visible: SnackBars.actionLabel.length > 0
            text: SnackBars.actionLabel
            textFormat: Text.PlainText
            color: Theme.cyan
            font.family: Theme.lilitaOne
            font.weight: Theme.lilitaWeight
            font.pixelSize: 15
            PressArea {
                anchors.margins: -8
                ringRadius: 8
                onActivated: SnackBars.act()
            }
        }
    }
}
