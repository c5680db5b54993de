import QtQuick
import "qrc:/Veltrix/theme"

// A transparent bar with the back arrow and the screen's title, centred on the bar.
Item {
    id: bar
    property string title
    signal back()

    implicitHeight: 56
    Item {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        Icon { anchors.centerIn: parent; name: "arrow_back" }
        PressArea { ringRadius: 22; onActivated: bar.back() }
    }
    // Kept clear of the back arrow on both sides, so a long title stays centred too.
    PlainText {
        objectName: "appBarTitle"
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 2 * (backButton.x + backButton.width + 8))
        horizontalAlignment: Text.AlignHCenter
        text: bar.title
        textStyle: Theme.labelLarge
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }
}
