import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"

// The Full VPN server section: two cards a row, the last one alone across the row when the
// count is odd; or the card that leads to finishing the sign-in.
ColumnLayout {
    id: section
    spacing: 10
    visible: ServerPicker.pickerVisible || ServerPicker.finishSignInVisible
    property string refocus: ""
    property bool refocusByKeyboard: false

    PlainText {
        Layout.fillWidth: true
        text: "Сервер Full VPN"
        textStyle: Theme.titleLarge
        font.pixelSize: 17
    }

    GridLayout {
        objectName: "fullvpn_server_picker"
        visible: ServerPicker.pickerVisible
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 10
        rowSpacing: 10

        Repeater {
            id: cards
            model: ServerPicker.cards
            delegate: LocationCard {
                required property var modelData
                required property int index
                card: modelData
                Layout.columnSpan: modelData.wide ? 2 : 1
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 124
                onStep: (offset) => {
                    const next = cards.itemAt(Math.max(0, Math.min(cards.count - 1, index + offset)))
                    if (next) next.takeFocus(true)
                }
            }
            // Every change of the list makes its cards anew: the focus goes on to the new card of
            // the location it was on.
            onItemRemoved: (index, item) => {
                if (!item.keyed) return
                section.refocus = item.card.locationId
                section.refocusByKeyboard = item.keyedByKeyboard
                // Only the list made at once in its place may take it.
                Qt.callLater(() => section.refocus = "")
            }
            onItemAdded: (index, item) => {
                if (section.refocus === "" || item.card.locationId !== section.refocus) return
                section.refocus = ""
                item.takeFocus(section.refocusByKeyboard)
            }
        }
    }

    Rectangle {
        objectName: "fullvpn_finish_sign_in"
        visible: ServerPicker.finishSignInVisible
        Layout.fillWidth: true
        implicitHeight: finishColumn.implicitHeight + 28
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Qt.rgba(Theme.cyan.r, Theme.cyan.g, Theme.cyan.b, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: "Чтобы выбрать сервер, завершите вход: Завершить вход"
        ColumnLayout {
            id: finishColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 6
            PlainText {
                Layout.fillWidth: true
                text: "Чтобы выбрать сервер, завершите вход. VPN продолжит работать."
                textStyle: Theme.bodyLarge
                font.pixelSize: 15
            }
            PlainText {
                Layout.fillWidth: true
                text: "Завершить вход"
                textStyle: Theme.labelLarge
                color: Theme.cyan
                font.pixelSize: 15
            }
        }
        PressArea {
            ringRadius: 16
            onActivated: ServerPicker.finishSignIn()
        }
    }
}
