import QtQuick
import "qrc:/Veltrix/theme"

// A button drawn as its label, with an optional outline.
Rectangle {
    id: button
    property string label
    property bool outlined: false
    signal tapped()

    implicitWidth: caption.implicitWidth + 32
    implicitHeight: 48
    radius: 14
    color: "transparent"
    border.width: outlined ? 1 : 0
    border.color: enabled ? Theme.cyan : Theme.dim
    opacity: enabled ? 1 : 0.5
    PlainText {
        id: caption
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 16)
        horizontalAlignment: Text.AlignHCenter
        text: button.label
        color: Theme.cyan
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
    PressArea { ringRadius: 14; onActivated: button.tapped() }
}
