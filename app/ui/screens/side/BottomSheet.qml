import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "qrc:/Veltrix/widgets"

// A modal sheet from the bottom edge with rounded top corners: a drag handle, a bold title and
// the content below; a tap outside or Escape closes it.
ModalPopup {
    id: sheet
    property string title
    default property alias content: column.data

    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    x: 0
    y: parent ? parent.height - height : 0
    padding: 20
    topPadding: 10

    background: Rectangle {
        color: Theme.surface
        radius: 24
        // Only the top corners are rounded.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }

    contentItem: Flickable {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VornScrollBar {}
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            Rectangle {
                objectName: "sheetHandle"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40; implicitHeight: 4; radius: 2
                color: Theme.dim
            }
            PlainText {
                Layout.fillWidth: true
                text: sheet.title
                textStyle: Theme.titleLarge
            }
        }
    }
}
