import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// A transparent bar with the back arrow and the screen's title.
Item {
    id: bar
    property string title
    signal back()

    implicitHeight: 56
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        spacing: 8
        Item {
            objectName: "backButton"
            implicitWidth: 44
            implicitHeight: 44
            Icon { anchors.centerIn: parent; name: "arrow_back" }
            TapHandler { onTapped: bar.back() }
        }
        PlainText {
            Layout.fillWidth: true
            text: bar.title
            textStyle: Theme.labelLarge
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
    }
}
