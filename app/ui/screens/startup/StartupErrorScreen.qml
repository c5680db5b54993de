import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../theme"

// When the saved settings cannot be opened: the one message and a button that runs the start
// again. Drawn with the toolkit's plain controls, outside the application's theme.
Rectangle {
    id: screen
    objectName: "startupErrorScreen"
    signal retry()
    color: palette.window

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 20

        Label {
            objectName: "startupErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.family: Theme.baloo2
            font.pixelSize: 16
            text: "Не удалось открыть сохранённые данные VXVPN. Данные сохранены. Повторите попытку в своей учётной записи Windows."
        }
        Button {
            objectName: "startupRetry"
            Layout.alignment: Qt.AlignHCenter
            font.family: Theme.baloo2
            font.pixelSize: 15
            text: "Повторить"
            highlighted: true
            onClicked: screen.retry()
            // Enter presses it as Space does.
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
