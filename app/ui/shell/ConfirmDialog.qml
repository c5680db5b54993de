import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../theme"

// A confirmation: title, text, "ОТМЕНА" answering false and the confirming button answering true.
ColumnLayout {
    id: dialog
    property string title
    property string text
    property string confirmLabel

    spacing: 12

    PlainText {
        objectName: "dialogTitle"
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        text: dialog.title
        textStyle: Theme.titleLarge
    }
    PlainText {
        objectName: "dialogText"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        text: dialog.text
        textStyle: Theme.bodyMedium
    }
    RowLayout {
        Layout.alignment: Qt.AlignRight
        Layout.rightMargin: 12
        Layout.bottomMargin: 12
        spacing: 4
        TextButton {
            objectName: "dialogCancel"
            label: "ОТМЕНА"
            tint: Theme.dim
            onTapped: Dialogs.answer(false)
        }
        TextButton {
            objectName: "dialogConfirm"
            label: dialog.confirmLabel
            tint: Theme.gold
            onTapped: Dialogs.answer(true)
        }
    }

    component TextButton: Item {
        property string label
        property color tint
        signal tapped()
        implicitWidth: caption.implicitWidth + 24
        implicitHeight: 40
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            id: caption
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            color: parent.tint
            font.family: Theme.lilitaOne
            font.weight: Theme.lilitaWeight
            font.pixelSize: 15
            font.letterSpacing: 0.8
        }
        PressArea {
            onActivated: parent.tapped()
        }
    }
}
