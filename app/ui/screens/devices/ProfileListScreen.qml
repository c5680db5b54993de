import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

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
            // Only the cards in view are made: a long history opens as quickly as a short one.
            RowsList {
                id: list
                objectName: "sideColumn"
                anchors.fill: parent
                visible: !screen.model.loading
                spacing: 12
                model: screen.model.rows
                readonly property real columnWidth: Math.min(width - 32, 640)
                header: Item { height: 8 }
                footer: Item {
                    width: list.width
                    height: message.visible ? message.height + message.y + 24 : 24
                    PlainText {
                        id: message
                        objectName: "listMessage"
                        x: (list.width - width) / 2
                        y: list.count === 0 ? 120 : 8
                        width: list.columnWidth
                        visible: text !== ""
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.model.message
                        textStyle: Theme.bodyMedium
                    }
                }
                delegate: Item {
                    id: entry
                    required property var row
                    width: list.width
                    height: card.implicitHeight
                    PanelCard {
                        id: card
                        x: (list.width - width) / 2
                        width: list.columnWidth
                        height: implicitHeight
                        accent: entry.row.current ? Theme.green : Theme.dim
                        RowLayout {
                            spacing: 12
                            PlainText {
                                visible: screen.history
                                text: screen.history ? entry.row.emoji : ""
                                font.pixelSize: 28
                                Layout.preferredWidth: 40
                                horizontalAlignment: Text.AlignHCenter
                                Layout.alignment: Qt.AlignTop
                            }
                            Icon {
                                visible: !screen.history
                                name: "smartphone"
                                color: entry.row.current ? Theme.green : Theme.dim
                                Layout.alignment: Qt.AlignTop
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainText { visible: screen.history && entry.row.date !== ""; text: screen.history ? entry.row.date : ""; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
                                PlainText { Layout.fillWidth: true; text: screen.history ? entry.row.label : entry.row.title; font.weight: 800 }
                                PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.history ? entry.row.until : entry.row.subtitle; textStyle: Theme.bodyMedium }
                                PlainText { Layout.fillWidth: true; visible: !screen.history && text !== ""; text: screen.history ? "" : entry.row.activity; textStyle: Theme.bodyMedium }
                            }
                            Icon { visible: !screen.history && entry.row.current === true; name: "check_circle"; color: Theme.green }
                        }
                    }
                }
            }
        }
    }
}
