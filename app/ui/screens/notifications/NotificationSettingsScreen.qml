import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// The fixed service notices and the one optional kind, news and offers.
Rectangle {
    id: screen
    objectName: "notificationSettingsScreen"
    property QtObject model
    signal back()
    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "Уведомления"; onBack: screen.back() }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: !screen.model.loaded; running: visible }
            SideColumn {
                anchors.fill: parent
                visible: screen.model.loaded
                SectionHeader { title: "СЕРВИСНЫЕ" }
                PanelCard {
                    Repeater {
                        model: ["Важные сообщения о VPN", "Окончание подписки", "Ответы поддержки"]
                        RowLayout {
                            required property string modelData
                            Accessible.name: modelData + " — включено, обязательное"
                            spacing: 12
                            Icon { name: "check_circle"; color: Theme.green }
                            PlainText { Layout.fillWidth: true; text: parent.modelData }
                        }
                    }
                    PlainText { text: "Обязательные сервисные уведомления"; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
                }
                SectionHeader { title: "НОВОСТИ И ПРЕДЛОЖЕНИЯ" }
                SwitchTile {
                    objectName: "marketingTile"
                    title: "Новости и предложения"; subtitle: "Акции, новости и специальные предложения VXVPN"
                    checked: screen.model.marketing; switchEnabled: !screen.model.saving
                    onToggled: (on) => screen.model.setMarketing(on)
                }
                PlainText {
                    Layout.fillWidth: true
                    textStyle: Theme.bodyMedium
                    text: "Уведомления VXVPN приходят в Telegram. Критические сообщения о безопасности, оплате и работе VPN приходят всегда и не отключаются."
                }
            }
        }
    }
}
