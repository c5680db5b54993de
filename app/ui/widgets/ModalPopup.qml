import QtQuick
import QtQuick.Templates as T
import Veltrix.Shell

// A popup over the dimmed window that holds the focus while it is open, so Tab goes round its own
// controls and Escape closes it alone. A press on the dim beside it closes it too, except within
// the double-click interval after it opened: that press is the second click of the double click
// that opened it. Its controls are quiet for that interval as well. Each popup brings its own
// background, so the controls' templates are enough: no style is loaded for it.
T.Popup {
    id: popup
    parent: T.Overlay.overlay
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 6
    modal: true
    focus: true
    property bool settled: true
    closePolicy: settled ? T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside : T.Popup.CloseOnEscape

    onAboutToShow: {
        settled = false
        Presses.holdUntilTold(popup.contentItem)
    }
    Connections {
        target: Presses
        function onQuietEnded(target) {
            if (target === popup.contentItem) popup.settled = true
        }
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.6)
    }
}
