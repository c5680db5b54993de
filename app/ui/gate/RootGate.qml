import QtQuick
import Veltrix.Shell

// The bottom of the screen stack: the page of the gate model's choice.
Loader {
    id: gate
    objectName: "rootGate"
    readonly property string screen: Gate.screen

    function show() {
        setSource(Gate.page, Object.assign({ screenName: Gate.screen }, Gate.screenProperties))
    }

    // Every choice the gate announces, also the same screen for another link: its page starts anew.
    Connections {
        target: Gate
        function onScreenChanged() { gate.show() }
    }
    Component.onCompleted: show()
    onStatusChanged: if (status === Loader.Error) console.error("the gate's page for", screen, "did not load:", source)
}
