import QtQuick
import "qrc:/Veltrix/theme"

// A screen pushed above the gate in the navigator tests.
Rectangle {
    property string label: "pushed"
    property bool canPop: true
    objectName: "pushed-" + label
    color: Theme.surface
    PlainText { anchors.centerIn: parent; text: parent.label }
}
