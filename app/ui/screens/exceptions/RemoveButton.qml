import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import "qrc:/Veltrix/theme"

// The remove icon of an exceptions tile: a pointer taps it, Space or Enter presses it once the
// keyboard has brought the focus there, and the focus shows as a ring around it.
T.AbstractButton {
    id: control
    property string glyph: "delete"
    property string tip
    signal activated()

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    // The list leads Tab through its rows itself.
    activeFocusOnTab: false
    ToolTip.text: control.tip
    ToolTip.visible: control.hovered

    onClicked: control.activated()
    Keys.onReturnPressed: control.activated()
    Keys.onEnterPressed: control.activated()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Icon { name: control.glyph; color: Theme.dim; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
    background: Rectangle {
        visible: control.visualFocus
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.cyan
    }
}
