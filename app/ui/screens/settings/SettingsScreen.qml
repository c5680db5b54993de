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
    // What the route pops with: whether the account or the cached data may have changed.
    readonly property bool result: screen.model.anyChange

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "НАСТРОЙКИ"; onBack: screen.back() }
        SideColumn {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Entrance {
                SectionHeader { title: "ЗВУК" }
            }
            Entrance {
                SwitchTile {
                    objectName: "soundTile"
                    icon: "volume_up"; title: "Звуковые эффекты"; subtitle: "VPN и кнопки."
                    checked: screen.model.soundOn; switchEnabled: screen.model.switchesEnabled
                    onToggled: (on) => screen.model.setSound(on)
                }
            }
            Entrance {
                visible: screen.model.exceptionsShown
                SectionHeader { title: "VPN" }
            }
            Entrance {
                visible: screen.model.exceptionsShown
                NavRow {
                    objectName: "exceptionsTile"
                    icon: "alt_route"; accent: Theme.cyan
                    title: "Исключения VPN"; subtitle: "Российские сайты и приложения — напрямую"
                    onTapped: screen.openExceptions()
                }
            }
            Entrance {
                SwitchTile {
                    objectName: "autoConnectTile"
                    icon: "play_circle"; title: "Подключаться при запуске приложения"
                    subtitle: "Открыли приложение — возвращаем режим, который вы выбрали последним (Full VPN или Smart). Если вы отключились сами, ничего не включится."
                    checked: screen.model.connectAtStart; switchEnabled: screen.model.switchesEnabled
                    onToggled: (on) => screen.model.setConnectAtStart(on)
                }
            }
            Entrance {
                SectionHeader { title: "УВЕДОМЛЕНИЯ" }
            }
            Entrance {
                SwitchTile {
                    objectName: "notifyVpnTile"
                    icon: "bolt"; title: "VPN connect / disconnect"; subtitle: "SnackBar при подключении и отключении."
                    checked: screen.model.vpnNotices; switchEnabled: screen.model.switchesEnabled
                    onToggled: (on) => screen.model.setVpnNotices(on)
                }
            }
            Entrance {
                SwitchTile {
                    objectName: "notifyFallbackTile"
                    icon: "network_check"; title: "Авто-переподключение"; subtitle: "SnackBar при срабатывании и завершении фолбэка."
                    checked: screen.model.fallbackNotices; switchEnabled: screen.model.switchesEnabled
                    onToggled: (on) => screen.model.setFallbackNotices(on)
                }
            }
            Entrance {
                VornCtaButton {
                    Layout.fillWidth: true
                    label: "ТЕСТОВОЕ УВЕДОМЛЕНИЕ"; icon: "notifications_active"
                    onTapped: screen.model.fireTestNotification()
                }
            }
            Entrance {
                SectionHeader { title: "АККАУНТ" }
            }
            Entrance {
                PanelCard {
                    objectName: "accountCard"
                    accent: screen.model.accountLinked ? Theme.green : Theme.amber
                    RowLayout {
                        spacing: 12
                        Icon { name: screen.model.accountLinked ? "check_circle" : "warning"; color: screen.model.accountLinked ? Theme.green : Theme.amber }
                        PlainText { Layout.fillWidth: true; text: screen.model.accountText }
                    }
                }
            }
            Entrance {
                VornCtaButton {
                    objectName: "loginButton"
                    Layout.fillWidth: true
                    label: screen.model.loginLabel; icon: "login"
                    onTapped: screen.model.openLogin()
                }
            }
            Entrance {
                visible: screen.model.accountLinked
                VornCtaButton {
                    objectName: "logoutButton"
                    Layout.fillWidth: true
                    label: "ВЫЙТИ"; icon: "logout"; glowColor: Theme.red
                    gradient: Gradient { GradientStop { position: 0; color: Theme.red } GradientStop { position: 1; color: Theme.crimson } }
                    onTapped: screen.model.logout()
                }
            }
            Entrance {
                VornCtaButton {
                    objectName: "clearCacheButton"
                    Layout.fillWidth: true
                    label: "ОЧИСТИТЬ КЭШ"; icon: "delete"; glowColor: Theme.red
                    gradient: Gradient { GradientStop { position: 0; color: Theme.red } GradientStop { position: 1; color: Theme.crimson } }
                    onTapped: screen.model.clearCache()
                }
            }
            Entrance {
                SectionHeader { title: "О ПРИЛОЖЕНИИ" }
            }
            Entrance {
                PanelCard {
                    RowLayout {
                        spacing: 12
                        Icon { name: "info"; color: Theme.muted }
                        PlainText { text: "Версия"; Layout.fillWidth: true }
                        PlainText { text: screen.model.version; font.family: "DejaVu Sans Mono"; textStyle: Theme.bodyMedium }
                    }
                }
            }
            Entrance {
                NavRow {
                    objectName: "privacyTile"
                    icon: "shield"; accent: Theme.cyan; title: "Политика конфиденциальности"; trailingIcon: "open_in_new"
                    onTapped: screen.model.openPrivacy()
                }
            }
            Entrance {
                NavRow {
                    objectName: "ipCheckTile"
                    icon: "public"; accent: Theme.cyan; title: "Проверить IP / страну выхода"; trailingIcon: "open_in_new"
                    subtitle: "Откроется Cloudflare CDN trace. Ищи строку «loc=FI» (или твою VPN-страну). «loc=RU» = трафик утечёт мимо VPN — это FAIL."
                    onTapped: screen.model.openIpCheck()
                }
            }
        }
    }
}
