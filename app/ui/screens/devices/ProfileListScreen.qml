import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// "Мои устройства" and "История подписки": a list of cards, a progress indicator while loading
// and a grey line for what the list cannot show.
Rectangle {
    id: screen
    property QtObject model
    property string title
    property bool history: false
    signal back()
    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: screen.title; onBack: screen.back() }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: screen.model.loading; running: visible }
            SideColumn {
                anchors.fill: parent
                visible: !screen.model.loading
                Repeater {
                    model: screen.model.cards
                    PanelCard {
                        required property var modelData
                        accent: modelData.current ? Theme.green : Theme.dim
                        RowLayout {
                            spacing: 12
                            PlainText {
                                visible: screen.history
                                text: screen.history ? modelData.emoji : ""
                                font.pixelSize: 28
                                Layout.preferredWidth: 40
                                horizontalAlignment: Text.AlignHCenter
                                Layout.alignment: Qt.AlignTop
                            }
                            Icon {
                                visible: !screen.history
                                name: "smartphone"
                                color: modelData.current ? Theme.green : Theme.dim
                                Layout.alignment: Qt.AlignTop
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainText { visible: screen.history && modelData.date !== ""; text: screen.history ? modelData.date : ""; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
                                PlainText { Layout.fillWidth: true; text: screen.history ? modelData.label : modelData.title; font.weight: 800 }
                                PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.history ? modelData.until : modelData.subtitle; textStyle: Theme.bodyMedium }
                                PlainText { Layout.fillWidth: true; visible: !screen.history && text !== ""; text: screen.history ? "" : modelData.activity; textStyle: Theme.bodyMedium }
                            }
                            Icon { visible: !screen.history && modelData.current; name: "check_circle"; color: Theme.green }
                        }
                    }
                }
                PlainText {
                    objectName: "listMessage"
                    Layout.fillWidth: true
                    Layout.topMargin: screen.model.cards.length === 0 ? 120 : 8
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.model.message
                    textStyle: Theme.bodyMedium
                }
            }
        }
    }
}
