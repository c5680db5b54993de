import QtQuick
import QtQuick.Controls
import Veltrix.Shell
import "../theme"

// The application shell: the screen stack with the gate's page at its bottom, the dialog host
// and the snack bar above everything.
Item {
    id: shell
    property Component baseScreen

    // The Navigator's two entry points into the StackView.
    function pushScreen(url, properties) {
        return stack.push(url, properties || {})
    }
    function popScreen() {
        stack.pop()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    StackView {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent
        initialItem: Loader {
            id: gateLoader
            sourceComponent: shell.baseScreen
        }

        // The page transition: a fade with a slide up from 8 % of the page's height.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.transitionDuration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: stack.height * Theme.slideFraction; to: 0; duration: Theme.transitionDuration; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition {
            PauseAnimation { duration: Theme.transitionDuration }
        }
        popEnter: Transition {
            PauseAnimation { duration: 0 }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.transitionDuration; easing.type: Easing.InCubic }
                NumberAnimation { property: "y"; from: 0; to: stack.height * Theme.slideFraction; duration: Theme.transitionDuration; easing.type: Easing.InCubic }
            }
        }
    }

    Keys.onEscapePressed: Navigator.pop()
    focus: true
    // A sheet or dialog holds the focus while it is open, so Escape closes it alone; once it has
    // closed, the focus is the window's own and comes back here, for the next Escape.
    Connections {
        target: shell.Window.window
        function onActiveFocusItemChanged() {
            const item = shell.Window.activeFocusItem
            if (item === null || item === shell.Window.contentItem) shell.forceActiveFocus()
        }
    }

    DialogHost {
        anchors.fill: parent
    }

    SnackBarView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
    }

    Component.onCompleted: Navigator.attach(shell)
}
