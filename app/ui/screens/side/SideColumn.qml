import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import QtQuick.Controls
import "qrc:/Veltrix/widgets"

// The scrolling body of a side screen: one column at most 640 wide, centred.
Flickable {
    id: flick
    objectName: "sideColumn"
    ScrollBar.vertical: VornScrollBar {}
    default property alias content: column.data
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    ColumnLayout {
        id: column
        width: Math.min(flick.width - 32, 640)
        x: (flick.width - width) / 2
        y: 8
        spacing: 12
    }
}
