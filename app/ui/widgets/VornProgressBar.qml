import QtQuick
import QtQuick.Templates as T
import "qrc:/Veltrix/theme"

// A thin bar: a dark track with the accent filled from the start to the value's share of it.
T.ProgressBar {
    id: control
    property color accent: Theme.primary

    implicitWidth: 200
    implicitHeight: 8

    background: Rectangle {
        objectName: "progressTrack"
        radius: height / 2
        color: Theme.background
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    contentItem: Item {
        Rectangle {
            objectName: "progressFill"
            x: control.mirrored ? parent.width - width : 0
            width: control.position * parent.width
            height: parent.height
            radius: height / 2
            visible: width > 0
            color: control.accent
        }
    }
}
