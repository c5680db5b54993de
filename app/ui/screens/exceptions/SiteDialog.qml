import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// Adds one own site: stays open with the refusal in red until the model takes the address.
ModalPopup {
    id: dialog
    objectName: "siteDialog"
    property QtObject model

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 400)
    padding: 20
    background: Rectangle { color: Theme.surface; radius: Theme.cardRadius }

    onAboutToShow: {
        field.text = ""
        dialog.model.openSiteDialog()
    }
    onOpened: field.forceActiveFocus()
    // The model tells what was typed should the screen close under the dialog.
    onClosed: dialog.model.setSiteDraft("")

    Connections {
        target: dialog.model
        function onSiteDialogDone() { dialog.close() }
    }

    contentItem: ColumnLayout {
        spacing: 12
        PlainText { Layout.fillWidth: true; text: "Добавить сайт"; textStyle: Theme.titleLarge }
        VornTextField {
            id: field
            objectName: "siteField"
            Layout.fillWidth: true
            placeholderText: "например, yandex.ru"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: dialog.model.submitSite(text)
            onTextChanged: if (dialog.visible) dialog.model.setSiteDraft(text)
        }
        PlainText {
            objectName: "siteHint"
            Layout.fillWidth: true
            textStyle: Theme.bodyMedium
            readonly property bool refused: dialog.model.siteRefusal !== ""
            text: refused ? dialog.model.siteRefusal : "Сайт и все его поддомены пойдут напрямую."
            color: refused ? Theme.red : Theme.dim
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 4
            TextButton { objectName: "siteCancel"; label: "ОТМЕНА"; onTapped: dialog.close() }
            TextButton { objectName: "siteAdd"; label: "ДОБАВИТЬ"; outlined: true; onTapped: dialog.model.submitSite(field.text) }
        }
    }
}
