import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// The gift and store-pass start screens: open the official store, or cancel.
Rectangle {
    id: screen
    objectName: "storeStartScreen"
    property QtObject model
    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PlainText {
            Layout.fillWidth: true
            Layout.margins: 16
            text: screen.model.appBarTitle
            textStyle: Theme.labelLarge
        }
        SideColumn {
            Layout.fillWidth: true
            Layout.fillHeight: true
            PlainText { Layout.fillWidth: true; text: screen.model.heading; textStyle: Theme.titleLarge }
            PlainText { Layout.fillWidth: true; text: screen.model.text }
            PlainText { Layout.fillWidth: true; text: screen.model.smallText; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
            PlainText {
                objectName: "storeNote"
                Layout.fillWidth: true
                visible: text !== ""
                text: screen.model.note
                color: Theme.orange
            }
            VornCtaButton {
                objectName: "connectAndOpen"
                Layout.fillWidth: true
                enabled: screen.model.buttonsEnabled
                label: screen.model.connectButton
                onTapped: screen.model.connectAndOpen()
            }
            TextButton {
                objectName: "storeOnly"
                Layout.fillWidth: true
                outlined: true
                enabled: screen.model.buttonsEnabled
                label: screen.model.storeButton
                onTapped: screen.model.storeOnly()
            }
            TextButton {
                objectName: "cancel"
                Layout.alignment: Qt.AlignHCenter
                enabled: screen.model.buttonsEnabled
                label: "Отмена"
                onTapped: screen.model.cancel()
            }
            PlainText {
                Layout.fillWidth: true
                Layout.topMargin: 24
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.disclaimer
                textStyle: Theme.bodyMedium
                font.pixelSize: 12
            }
        }
    }
}
