import QtQuick
import "../../theme"

// While the settings load: the background colour and one gold lightning bolt, nothing else.
Rectangle {
    objectName: "splashScreen"
    property string screenName
    color: Theme.background

    Icon {
        objectName: "splashBolt"
        anchors.centerIn: parent
        name: "bolt"
        size: 80
        color: Theme.gold
    }
}
