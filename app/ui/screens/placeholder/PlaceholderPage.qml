import QtQuick
import QtQuick.Layouts
import "../../theme"

// Stands in for a screen that is not built yet: the product's background and name.
AnimatedVornBackground {
    id: page
    objectName: "placeholderPage"
    property string screenName
    property string initialCode

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "bolt"
            size: 64
            color: Theme.gold
        }
        PlainText {
            objectName: "placeholderTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "VXVPN"
            textStyle: Theme.displayMedium
        }
    }
}
