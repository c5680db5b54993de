import QtQuick
import Veltrix.Shell
import "../gate"
import "../screens/startup"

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

    Component {
        id: errorScreen
        StartupErrorScreen {
            onRetry: Root.retry()
        }
    }
}
