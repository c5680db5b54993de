import QtQuick
import QtQuick.Templates as T
import "qrc:/Veltrix/theme"

// The scroll bar of every scrolling screen: a thin handle in the theme's colours, shown whenever
// there is more than fits, wider and brighter under the pointer; dragged, it moves its list. However
// long the list, the handle stays big enough to take hold of.
T.ScrollBar {
    id: bar
    objectName: "scrollBar"
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    minimumSize: 0.06
    visible: policy !== T.ScrollBar.AlwaysOff && size < 1.0
    // The keyboard moves the list itself (the shell's page keys), never the bar.
    focusPolicy: Qt.NoFocus

    // A notch of the wheel over the list moves it as many lines as the system says (three unless
    // the user chose otherwise), a line being a line of text; a finer wheel moves it in proportion.
    readonly property real lineHeight: 20
    WheelHandler {
        parent: bar.parent
        enabled: bar.parent !== null && bar.parent.interactive !== false && bar.parent.contentY !== undefined
        acceptedDevices: PointerDevice.Mouse
        orientation: Qt.Vertical
        target: null
        onWheel: (event) => {
            const list = bar.parent
            const lines = event.angleDelta.y / 120 * Qt.styleHints.wheelScrollLines
            const first = list.originY - list.topMargin
            const last = Math.max(first, list.originY + list.contentHeight + list.bottomMargin - list.height)
            list.contentY = Math.max(first, Math.min(last, list.contentY - lines * bar.lineHeight))
            event.accepted = true
        }
    }

    contentItem: Rectangle {
        objectName: "scrollHandle"
        implicitWidth: bar.hovered || bar.pressed ? 8 : 5
        implicitHeight: 40
        radius: width / 2
        color: bar.pressed ? Theme.cyan : Theme.muted
        opacity: bar.pressed ? 0.95 : bar.hovered || bar.active ? 0.7 : 0.35
        Behavior on implicitWidth { NumberAnimation { duration: 120 } }
    }
}
