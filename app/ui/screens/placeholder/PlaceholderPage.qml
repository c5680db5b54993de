import QtQuick

// Shown until the application root takes over the window.
Rectangle {
    id: page
    anchors.fill: parent
    color: "#120b2e"

    property string coreAnswer: ""

    Text {
        anchors.centerIn: parent
        color: "#f5c542"
        font.pixelSize: 28
        text: page.coreAnswer.length > 0 ? "Veltrix" : "…"
    }
}
