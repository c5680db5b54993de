import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// "Как это работает": the packaged guide's steps with their demonstration pictures.
Rectangle {
    id: screen
    objectName: "referralGuideScreen"
    property QtObject model
    property url assetsBase
    signal back()
    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "Как это работает"; onBack: screen.back() }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            PlainText {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: !screen.model.available
                horizontalAlignment: Text.AlignHCenter
                text: "Инструкция сейчас недоступна. Открой Партнёрскую программу позже или спроси в поддержке."
                textStyle: Theme.bodyMedium
            }
            SideColumn {
                anchors.fill: parent
                visible: screen.model.available
                PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.previewNote; color: Theme.amber }
                Repeater {
                    model: screen.model.steps
                    PanelCard {
                        required property var modelData
                        PlainText { Layout.fillWidth: true; text: modelData.title; font.weight: 800 }
                        PlainText { Layout.fillWidth: true; text: modelData.body; textStyle: Theme.bodyMedium }
                        Image {
                            Layout.fillWidth: true
                            Layout.preferredHeight: status === Image.Ready
                                ? Math.min(340, width * implicitHeight / Math.max(1, implicitWidth)) : 0
                            visible: modelData.image !== "" && status === Image.Ready
                            source: modelData.image !== "" ? screen.assetsBase + modelData.image : ""
                            fillMode: Image.PreserveAspectFit
                            verticalAlignment: Image.AlignTop
                            Accessible.name: modelData.semantic
                            // Curved corners without a shader: a ring in the card's colour just
                            // outside the painted picture hides its square corners.
                            Rectangle {
                                x: (parent.width - parent.paintedWidth) / 2 - border.width
                                y: -border.width
                                width: parent.paintedWidth + 2 * border.width
                                height: parent.paintedHeight + 2 * border.width
                                radius: 12 + border.width
                                color: "transparent"
                                border.width: 8
                                border.color: Theme.surface
                            }
                        }
                        PlainText {
                            Layout.fillWidth: true
                            visible: modelData.image !== ""
                            text: "Пример. Суммы и коды на картинке — демонстрационные."
                            textStyle: Theme.bodyMedium
                            font.pixelSize: 12
                        }
                    }
                }
                PanelCard {
                    PlainText { Layout.fillWidth: true; text: "Где смотреть начисления"; font.weight: 800 }
                    PlainText {
                        Layout.fillWidth: true
                        textStyle: Theme.bodyMedium
                        text: "На экране «Партнёрская программа» открой «История». Там список операций: начисления, их статус и возвраты. Пока операций нет, список так и говорит — это не ошибка."
                    }
                }
                PanelCard {
                    objectName: "duplicateRuleCard"
                    visible: screen.model.duplicateParagraphs.length > 0
                    accent: Theme.amber
                    PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.duplicateTitle; font.weight: 800 }
                    Repeater {
                        model: screen.model.duplicateParagraphs
                        PlainText { required property string modelData; Layout.fillWidth: true; text: modelData; textStyle: Theme.bodyMedium }
                    }
                }
                PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.termsLine; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
            }
        }
    }
}
