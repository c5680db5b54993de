import QtQuick
import QtQuick.Controls
import Veltrix.Shell

// A popup over the dimmed window that holds the focus while it is open, so Tab goes round its own
// controls and Escape closes it alone. A press on the dim beside it closes it too, except within
// the double-click interval after it opened: that press is the second click of the double click
// that opened it. Its controls are quiet for that interval as well.
Popup {
    id: popup
    parent: Overlay.overlay
    modal: true
    focus: true
    property bool settled: true
    closePolicy: settled ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape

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

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.6)
    }
}
