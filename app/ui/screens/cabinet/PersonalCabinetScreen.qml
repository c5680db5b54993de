import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// The account hub: who is signed in, the subscription, what it allows, the profile screens and
// the account actions.
AnimatedVornBackground {
    id: screen
    objectName: "personalCabinetScreen"
    property QtObject model
    signal back()
    signal open(string name)

    function accent(word) {
        return word === "green" ? Theme.green : word === "cyan" ? Theme.cyan : word === "red" ? Theme.red
             : word === "yellow" ? Theme.gold : Theme.dim
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "ЛИЧНЫЙ КАБИНЕТ"; onBack: screen.back() }
        SideColumn {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PanelCard {
                objectName: "profileHeader"
                accent: screen.accent(screen.model.header.accent)
                RowLayout {
                    spacing: 14
                    Icon {
                        name: screen.model.header.signedOutIcon ? "person_off" : "account_circle"
                        size: 48
                        color: screen.accent(screen.model.header.accent)
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText { text: "VXVPN"; textStyle: Theme.titleLarge }
                        PlainText {
                            objectName: "headerStatus"
                            Layout.fillWidth: true
                            text: screen.model.header.statusLine
                            color: screen.model.header.statusLine.startsWith("●") ? Theme.green : Theme.muted
                        }
                        PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.header.tierLine; color: screen.model.header.tierLineRed ? Theme.red : Theme.white }
                        PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.header.daysLine; textStyle: Theme.bodyMedium }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: screen.model.header.messengerLine !== ""
                            spacing: 6
                            Icon { name: screen.model.header.messengerLinked ? "check" : "link_off"; size: 16; color: screen.model.header.messengerLinked ? Theme.green : Theme.dim }
                            PlainText { Layout.fillWidth: true; text: screen.model.header.messengerLine; font.pixelSize: Theme.bodyMedium.size; elide: Text.ElideRight; wrapMode: Text.NoWrap; color: screen.model.header.messengerLinked ? Theme.green : Theme.dim }
                        }
                    }
                }
                VornCtaButton {
                    objectName: "headerConnect"
                    visible: screen.model.header.connectButton
                    Layout.fillWidth: true
                    label: "Подключить"; icon: "send"
                    onTapped: screen.model.login()
                }
            }

            SectionHeader { title: "ПОДПИСКА" }
            PanelCard {
                objectName: "subscriptionCard"
                accent: screen.accent(screen.model.card.accent)
                RowLayout {
                    spacing: 12
                    Icon { name: screen.model.card.icon; color: screen.accent(screen.model.card.accent) }
                    ColumnLayout {
                        Layout.fillWidth: true
                        PlainText { Layout.fillWidth: true; text: screen.model.card.title; font.weight: 800 }
                        PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.card.expiryLine; textStyle: Theme.bodyMedium }
                    }
                }
            }

            SectionHeader { title: "ДОСТУПНО ВАМ" }
            PanelCard {
                Repeater {
                    model: screen.model.capabilities
                    RowLayout {
                        required property var modelData
                        Accessible.name: modelData.accessibleName
                        spacing: 10
                        Icon { name: modelData.available ? "check_circle" : "lock"; color: modelData.available ? Theme.green : Theme.dim }
                        PlainText { text: modelData.title; color: modelData.available ? Theme.white : Theme.dim }
                    }
                }
            }

            NavRow { objectName: "settingsRow"; icon: "settings"; accent: Theme.gold; title: "Настройки"; onTapped: screen.open("settings") }
            NavRow { icon: "handshake"; accent: Theme.gold; title: "Партнёрская программа"; onTapped: screen.open("referral") }
            SectionHeader { title: "АККАУНТ И ПОДДЕРЖКА" }
            NavRow { objectName: "subscriptionHistoryRow"; icon: "receipt"; accent: Theme.cyan; title: "История подписки"; onTapped: screen.open("history") }
            NavRow { icon: "devices"; accent: Theme.cyan; title: "Мои устройства"; onTapped: screen.open("devices") }
            NavRow {
                objectName: "supportRow"
                icon: "support_agent"; accent: Theme.cyan; title: "Поддержка"
                onTapped: { screen.model.showSupport(); supportSheet.open() }
            }
            NavRow { icon: "notifications"; accent: Theme.cyan; title: "Уведомления"; onTapped: screen.open("notifications") }

            SectionHeader { visible: screen.model.accountBlockShown; title: "АККАУНТ" }
            VornCtaButton {
                visible: screen.model.accountBlockShown
                Layout.fillWidth: true
                label: "СМЕНИТЬ АККАУНТ"; icon: "login"
                onTapped: screen.model.login()
            }
            VornCtaButton {
                objectName: "cabinetLogout"
                visible: screen.model.accountBlockShown
                Layout.fillWidth: true
                label: "ВЫЙТИ"; icon: "logout"; glowColor: Theme.red
                gradient: Gradient { GradientStop { position: 0; color: Theme.red } GradientStop { position: 1; color: Theme.crimson } }
                onTapped: screen.model.logout()
            }
            Item {
                objectName: "diagnosticsButton"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: diagnosticsRow.implicitWidth
                implicitHeight: diagnosticsRow.implicitHeight
                RowLayout {
                    id: diagnosticsRow
                    anchors.fill: parent
                    spacing: 6
                    Icon { name: "troubleshoot"; color: Theme.cyan; size: 20 }
                    PlainText { text: "Диагностика подключения"; color: Theme.cyan }
                }
                PressArea { anchors.margins: -6; ringRadius: 8; onActivated: { screen.model.showDiagnostics(); diagnosticsSheet.open() } }
            }
        }
    }

    BottomSheet {
        id: diagnosticsSheet
        objectName: "diagnosticsSheet"
        title: "Диагностика"
        PlainText { Layout.fillWidth: true; text: "Лог текущей VPN-сессии:"; textStyle: Theme.bodyMedium }
        TextEdit {
            objectName: "logPathText"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: screen.model.logText
            color: Theme.white
            selectionColor: Theme.cyan
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 13
        }
        VornCtaButton {
            objectName: "copyLogPath"
            visible: screen.model.logPath !== ""
            Layout.fillWidth: true
            label: "Скопировать путь"; icon: "content_copy"
            onTapped: { diagnosticsSheet.close(); screen.model.copyLogPath() }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dim; opacity: 0.5 }
        PlainText { Layout.fillWidth: true; text: screen.model.deviceLine; textStyle: Theme.bodyMedium }
        TextEdit {
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: "Режим подключения: Быстрый режим"
            color: Theme.muted
            selectionColor: Theme.cyan
            font.family: Theme.baloo2
            font.pixelSize: 14
        }
        PlainText { Layout.fillWidth: true; text: "VXVPN · v0.4.14-preview41"; textStyle: Theme.bodyMedium }
    }

    BottomSheet {
        id: supportSheet
        objectName: "supportSheet"
        title: "Поддержка"
        PlainText {
            Layout.fillWidth: true
            text: "К обращению автоматически приложится техническая информация об аккаунте и приложении:"
            textStyle: Theme.bodyMedium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: lines.implicitHeight + 24
            radius: 12
            color: Theme.background
            ColumnLayout {
                id: lines
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                Repeater {
                    model: screen.model.supportLines
                    PlainText { required property string modelData; Layout.fillWidth: true; text: modelData; textStyle: Theme.bodyMedium }
                }
            }
        }
        VornCtaButton {
            objectName: "openSupport"
            Layout.fillWidth: true
            label: "Открыть поддержку"; icon: "support_agent"
            onTapped: { supportSheet.close(); screen.model.openSupport() }
        }
    }
}
