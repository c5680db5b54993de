import QtQuick
import QtQuick.Templates as T
import Veltrix.Shell

// What makes an item a control: it fills its parent, takes a click, a tap, or Space or Enter
// while it has the keyboard's focus, and shows the focus ring when the keyboard brought the focus.
// A press that comes within the double-click interval after the last one (or after the control,
// or what it stands in, was held) is the second click of a double click and is dropped.
T.AbstractButton {
    id: area
    // Corners of the ring, to follow the control's shape.
    property real ringRadius: 12
    // How far outside the control the ring stands.
    property real ringGap: 3
    signal activated()

    anchors.fill: parent
    padding: 0
    background: null
    contentItem: null
    // The item it makes a control speaks for it.
    Accessible.ignored: true

    function press() {
        if (Presses.take(area)) area.activated()
    }

    onClicked: press()
    Keys.onReturnPressed: (event) => area.keyPress(event)
    Keys.onEnterPressed: (event) => area.keyPress(event)
    function keyPress(event) {
        event.accepted = true
        if (!event.isAutoRepeat) press()
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    FocusRing {
        visible: area.visualFocus
        inset: -area.ringGap
        radius: area.ringRadius > 0 ? area.ringRadius + area.ringGap : 0
    }
}
