import QtQuick
import QtQuick.Layouts
import "../../theme"

// A tinted framed row of the home screen: an icon, one or two lines, an optional text button.
Rectangle {
    id: row
    property color tint: Theme.cyan
    property string icon
    property string text
    property string detail
    property string actionLabel
    property bool singleLine: true
    signal action()

    implicitHeight: layout.implicitHeight + 24
    radius: 14
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.55)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Icon {
            name: row.icon
            size: 22
            color: row.tint
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainText {
                objectName: row.objectName + "Text"
                Layout.fillWidth: true
                text: row.text
                textStyle: Theme.bodyLarge
                font.pixelSize: 15
                wrapMode: row.singleLine ? Text.NoWrap : Text.Wrap
                elide: row.singleLine ? Text.ElideRight : Text.ElideNone
            }
            PlainText {
                visible: row.detail.length > 0
                Layout.fillWidth: true
                text: row.detail
                textStyle: Theme.bodyMedium
                font.pixelSize: 12
            }
        }
        Text {
            objectName: row.objectName + "Action"
            visible: row.actionLabel.length > 0
            text: row.actionLabel
            textFormat: Text.PlainText
            color: row.tint
            font.family: Theme.lilitaOne
            font.weight: Theme.lilitaWeight
            font.pixelSize: 14
            font.letterSpacing: 0.8
            Layout.alignment: Qt.AlignVCenter
            PressArea {
                anchors.margins: -8
                ringRadius: 8
                onActivated: row.action()
            }
        }
    }
}
