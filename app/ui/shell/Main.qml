import QtQuick
import Veltrix.Shell
import "../gate"

// The window's content: the application shell over the start-up gate, or, when the saved
// settings cannot be opened, only the start-up error screen.
Item {
    id: main
    objectName: "appRoot"

    Loader {
        anchors.fill: parent
        sourceComponent: Root.failed ? errorScreen : shell
    }

    Component {
        id: shell
        AppShell {
            baseScreen: Component { RootGate {} }
        }
    }

    // Made by its address, when needed: its controls would load a style with the first frame.
    Component {
        id: errorScreen
        Loader {
            id: errorLoader
            source: "qrc:/Veltrix/screens/startup/StartupErrorScreen.qml"
            Connections {
                target: errorLoader.item
                function onRetry() { Root.retry() }
            }
        }
    }
}
