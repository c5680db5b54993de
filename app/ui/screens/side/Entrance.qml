import QtQuick
import QtQuick.Layouts
import Veltrix.Shell

// One entry of a side column that fades in (300 ms) and rises a little into place (300 ms,
// ease-out), 50 ms after the shown entry above it; in place at once while motion is off.
ColumnLayout {
    id: entrance
    Layout.fillWidth: true
    spacing: 0
    transform: Translate { id: shift }

    SequentialAnimation {
        id: appear
        PauseAnimation { id: pause }
        ParallelAnimation {
            NumberAnimation { target: entrance; property: "opacity"; from: 0; to: 1; duration: 300 }
            NumberAnimation { target: shift; property: "y"; from: 12; to: 0; duration: 300; easing.type: Easing.OutCubic }
        }
    }

    Component.onCompleted: {
        if (!Motion.running) return
        let order = 0
        for (let i = 0; i < parent.children.length && parent.children[i] !== entrance; ++i) {
            if (parent.children[i].visible) ++order
        }
        pause.duration = 50 * order
        opacity = 0
        shift.y = 12
        appear.start()
    }
}
