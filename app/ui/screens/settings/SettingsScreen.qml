import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"

// The device's switches, the exceptions entry, the account block, clearing the cache, about.
AnimatedVornBackground {
    id: screen
    objectName: "settingsScreen"
    property QtObject model
    signal back()
    signal openExceptions()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "НАСТРОЙКИ"; onBack: screen.back() }
        SideColumn {
            Layout.fillWidth: true
            Layout.fillHeight: true

            SectionHeader { title: "ЗВУК" }
            SwitchTile {
                objectName: "soundTile"
                icon: "volume_up"; title: "Звуковые эффекты"; subtitle: "VPN и кнопки."
                checked: screen.model.soundOn; switchEnabled: screen.model.switchesEnabled
                onToggled: (on) => screen.model.setSound(on)
            }
            SectionHeader { visible: screen.model.exceptionsShown; title: "VPN" }
            NavRow {
                objectName: "exceptionsTile"
                visible: screen.model.exceptionsShown
                icon: "alt_route"; accent: Theme.cyan
                title: "Исключения VPN"; subtitle: "Российские сайты и приложения — напрямую"
                onTapped: screen.openExceptions()
            }
            SwitchTile {
                objectName: "autoConnectTile"
                icon: "play_circle"; title: "Подключаться при запуске приложения"
                subtitle: "Открыли приложение — возвращаем режим, который вы выбрали последним (Full VPN или Smart). Если вы отключились сами, ничего не включится."
                checked: screen.model.connectAtStart; switchEnabled: screen.model.switchesEnabled
                onToggled: (on) => screen.model.setConnectAtStart(on)
            }
            SectionHeader { title: "УВЕДОМЛЕНИЯ" }
            SwitchTile {
                objectName: "notifyVpnTile"
                icon: "bolt"; title: "VPN connect / disconnect"; subtitle: "SnackBar при подключении и отключении."
                checked: screen.model.vpnNotices; switchEnabled: screen.model.switchesEnabled
                onToggled: (on) => screen.model.setVpnNotices(on)
            }
            SwitchTile {
                objectName: "notifyFallbackTile"
                icon: "network_check"; title: "Авто-переподключение"; subtitle: "SnackBar при срабатывании и завершении фолбэка."
                checked: screen.model.fallbackNotices; switchEnabled: screen.model.switchesEnabled
                onToggled: (on) => screen.model.setFallbackNotices(on)
            }
            VornCtaButton {
                Layout.fillWidth: true
                label: "ТЕСТОВОЕ УВЕДОМЛЕНИЕ"; icon: "notifications_active"
                onTapped: screen.model.fireTestNotification()
            }
            SectionHeader { title: "АККАУНТ" }
            PanelCard {
                objectName: "accountCard"
                accent: screen.model.accountLinked ? Theme.green : Theme.amber
                RowLayout {
                    spacing: 12
                    Icon { name: screen.model.accountLinked ? "check_circle" : "warning"; color: screen.model.accountLinked ? Theme.green : Theme.amber }
                    PlainText { Layout.fillWidth: true; text: screen.model.accountText }
                }
            }
            VornCtaButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                label: screen.model.loginLabel; icon: "login"
                onTapped: screen.model.openLogin()
            }
            VornCtaButton {
                objectName: "logoutButton"
                visible: screen.model.accountLinked
                Layout.fillWidth: true
                label: "ВЫЙТИ"; icon: "logout"; glowColor: Theme.red
                gradient: Gradient { GradientStop { position: 0; color: Theme.red } GradientStop { position: 1; color: Theme.crimson } }
                onTapped: screen.model.logout()
            }
            VornCtaButton {
                objectName: "clearCacheButton"
                Layout.fillWidth: true
                label: "ОЧИСТИТЬ КЭШ"; icon: "delete"; glowColor: Theme.red
                gradient: Gradient { GradientStop { position: 0; color: Theme.red } GradientStop { position: 1; color: Theme.crimson } }
                onTapped: screen.model.clearCache()
            }
            SectionHeader { title: "О ПРИЛОЖЕНИИ" }
            PanelCard {
                RowLayout {
                    spacing: 12
                    Icon { name: "info"; color: Theme.muted }
                    PlainText { text: "Версия"; Layout.fillWidth: true }
                    PlainText { text: screen.model.version; font.family: "DejaVu Sans Mono"; textStyle: Theme.bodyMedium }
                }
            }
            NavRow {
                objectName: "privacyTile"
                icon: "shield"; accent: Theme.cyan; title: "Политика конфиденциальности"; trailingIcon: "open_in_new"
                onTapped: screen.model.openPrivacy()
            }
            NavRow {
                objectName: "ipCheckTile"
                icon: "public"; accent: Theme.cyan; title: "Проверить IP / страну выхода"; trailingIcon: "open_in_new"
                subtitle: "Откроется Cloudflare CDN trace. Ищи строку «loc=FI» (или твою VPN-страну). «loc=RU» = трафик утечёт мимо VPN — это FAIL."
                onTapped: screen.model.openIpCheck()
            }
        }
    }
}
