import QtQuick

// The keyboard's mark: a cyan ring just outside the control it is on.
Rectangle {
    property real inset: -3

    anchors.fill: parent
    anchors.margins: inset
    color: "transparent"
    border.width: 2
    border.color: Theme.cyan
}
