import QtQuick
import QtQuick.Templates as T
import Veltrix.Shell
import "qrc:/Veltrix/theme"

// The switch of every screen: a rounded track with a round thumb, in the accent when on, dimmed
// while disabled. It shows its owner's `value`; a tap asks for the other one through `switched`,
// and the thumb stays where the value puts it, also when the owner keeps the old one.
T.Switch {
    id: control
    property bool value
    property color accent: Theme.primary
    signal switched(bool on)

    checked: value
    // A tap sets `checked` by itself, which would cut it loose from the owner's value for good.
    onToggled: {
        const on = checked
        checked = Qt.binding(() => control.value)
        control.switched(on)
    }

    // Enter toggles as Space does.
    Keys.onReturnPressed: (event) => control.keyToggle(event)
    Keys.onEnterPressed: (event) => control.keyToggle(event)
    function keyToggle(event) {
        event.accepted = true
        if (event.isAutoRepeat) return
        control.toggle()
        control.toggled()
    }

    // The hit area is larger than the track, as a finger or a pointer needs it.
    implicitWidth: 60
    implicitHeight: 48
    padding: 0
    opacity: enabled ? 1.0 : 0.38

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    indicator: Rectangle {
        id: track
        objectName: "switchTrack"
        x: (control.width - width) / 2
        y: (control.height - height) / 2
        width: 52
        height: 32
        radius: height / 2
        color: control.checked ? control.accent : Qt.rgba(1, 1, 1, 0.06)
        border.width: control.checked ? 0 : 2
        border.color: Theme.dim

        Rectangle {
            id: thumb
            objectName: "switchThumb"
            readonly property real size: control.checked || control.pressed ? 24 : 16
            width: size
            height: size
            radius: size / 2
            x: (track.height - size) / 2 + control.visualPosition * (track.width - track.height)
            y: (track.height - size) / 2
            color: control.checked ? Theme.background : Theme.muted
            Behavior on x {
                enabled: Motion.running
                NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
            }
        }

        // Keyboard focus: the ring around the track.
        FocusRing {
            visible: control.visualFocus
            radius: height / 2
        }
    }
}
