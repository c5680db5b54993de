import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// The theme's shared controls side by side, for the screenshots.
AnimatedVornBackground {
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        PlainText { text: "VXVPN"; textStyle: Theme.displayMedium; Layout.alignment: Qt.AlignHCenter }
        PlainText { text: "Подключение"; textStyle: Theme.headlineMedium }
        PlainText { text: "Личный кабинет — ёжик «Щит»"; textStyle: Theme.titleLarge }
        PlainText { text: "Сервер: Франкфурт, 12 мс"; textStyle: Theme.bodyLarge; Layout.fillWidth: true }
        PlainText { text: "Подписка действует до 31.12.2026. <b>не разметка</b>"; textStyle: Theme.bodyMedium; Layout.fillWidth: true }
        SectionHeader { title: "НАСТРОЙКИ"; color: Theme.cyan }
        Row {
            spacing: 10
            Repeater {
                model: [Theme.gold, Theme.orange, Theme.cyan, Theme.green, Theme.amber, Theme.red, Theme.crimson, Theme.pink, Theme.purple, Theme.muted, Theme.dim]
                delegate: Rectangle { required property color modelData; width: 22; height: 22; radius: 11; color: modelData }
            }
        }
        Row {
            spacing: 12
            Icon { name: "bolt"; color: Theme.gold }
            Icon { name: "settings"; color: Theme.cyan }
            Icon { name: "power_settings_new"; color: Theme.green }
            Icon { name: "person"; color: Theme.pink }
        }
        Item { Layout.fillHeight: true }
        VornCtaButton { objectName: "galleryCta"; label: "ПОДКЛЮЧИТЬСЯ"; icon: "bolt"; Layout.fillWidth: true }
        VornCtaButton { label: "ОФОРМИТЬ ПОДПИСКУ НА ГОД СО СКИДКОЙ"; Layout.fillWidth: true }
        VornCtaButton { objectName: "galleryDisabled"; label: "НЕДОСТУПНО"; enabled: false; Layout.fillWidth: true }
    }
}
