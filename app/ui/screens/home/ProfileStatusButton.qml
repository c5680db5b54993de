import QtQuick
import QtQuick.Templates as T
import Veltrix.Shell
import "../../theme"

// The account status button of the app bar: a person glyph in its status colour, ringed and
// glowing, with a green dot while the proven tunnel is up. Opens the personal cabinet.
Item {
    id: root
    objectName: "profileStatusButton"
    width: 44
    height: 44
    readonly property color glyphColour: Theme[HomeStatus.glyphColour] !== undefined ? Theme[HomeStatus.glyphColour] : Theme.crimson

    Accessible.role: Accessible.Button
    Accessible.name: HomeStatus.statusLabel
    T.ToolTip.visible: hover.hovered
    T.ToolTip.text: HomeStatus.statusLabel

    HoverHandler { id: hover }

    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(root.glyphColour.r, root.glyphColour.g, root.glyphColour.b, 0.16)
        border.width: 1.5
        border.color: Qt.rgba(root.glyphColour.r, root.glyphColour.g, root.glyphColour.b, 0.7)
    }
    Icon {
        anchors.centerIn: parent
        name: "account_circle"
        size: 28
        color: root.glyphColour
    }
    Rectangle {
        objectName: "profile-vpn-badge"
        visible: HomeStatus.vpnBadge
        width: 12
        height: 12
        radius: 6
        x: parent.width - 14
        y: parent.height - 14
        color: Theme.green
        border.width: 2
        border.color: Theme.background
    }
    PressArea {
        ringRadius: 20
        onActivated: HomeStatus.openCabinet()
    }
}
