import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../theme"

// A confirmation: title (with an icon when given), text, the cancelling button answering false and
// the confirming one, a text button or filled, answering true.
ColumnLayout {
    id: dialog
    property string title
    property string text
    property string cancelLabel: "ОТМЕНА"
    property string confirmLabel
    property string icon
    property bool confirmFilled: false
    // What has the focus when the dialog opens.
    readonly property Item defaultControl: confirm

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        spacing: 10
        Icon {
            objectName: "dialogIcon"
            visible: dialog.icon.length > 0
            name: dialog.icon
            size: 24
            color: Theme.gold
            Layout.alignment: Qt.AlignVCenter
        }
        PlainText {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.title
            textStyle: Theme.titleLarge
        }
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
            label: dialog.cancelLabel
            tint: Theme.dim
            onTapped: Dialogs.answer(false)
        }
        TextButton {
            id: confirm
            objectName: "dialogConfirm"
            label: dialog.confirmLabel
            tint: Theme.gold
            filled: dialog.confirmFilled
            onTapped: Dialogs.answer(true)
        }
    }

    component TextButton: Item {
        id: button
        property string label
        property color tint
        property bool filled: false
        signal tapped()
        implicitWidth: caption.implicitWidth + (filled ? 36 : 24)
        implicitHeight: 40
        Accessible.role: Accessible.Button
        Accessible.name: label
        Rectangle {
            objectName: button.objectName + "Fill"
            visible: button.filled
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            radius: height / 2
            color: button.tint
        }
        Text {
            id: caption
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            color: button.filled ? Theme.background : parent.tint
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
