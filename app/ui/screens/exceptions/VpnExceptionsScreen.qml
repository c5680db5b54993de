import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// Which traffic bypasses the tunnel: the catalog, the user's sites and programs, the status.
AnimatedVornBackground {
    id: screen
    objectName: "vpnExceptionsScreen"
    property QtObject model
    signal back()

    function colour(word) {
        return word === "green" ? Theme.green : word === "cyan" ? Theme.cyan : word === "amber" ? Theme.amber : Theme.dim
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "ИСКЛЮЧЕНИЯ VPN"; onBack: screen.back() }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: !screen.model.loaded; running: visible }
            PanelCard {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 640)
                visible: screen.model.loaded && !screen.model.eligible
                PlainText { Layout.fillWidth: true; text: "Исключения VPN пока недоступны для этого аккаунта." }
            }
            SideColumn {
                anchors.fill: parent
                visible: screen.model.loaded && screen.model.eligible
                PanelCard {
                    PlainText { Layout.fillWidth: true; textStyle: Theme.bodyMedium; text: "Выбранные сервисы подключаются напрямую и видят IP вашего провайдера. Остальной трафик идёт через VPN." }
                }
                SwitchTile {
                    objectName: "masterTile"
                    title: "Российские сервисы без VPN"
                    subtitle: screen.model.masterOn ? "Включено" : "Выключено — весь трафик через VPN"
                    checked: screen.model.masterOn
                    onToggled: (on) => screen.model.setMaster(on)
                }
                PanelCard {
                    objectName: "statusPanel"
                    accent: screen.colour(screen.model.panel.colour)
                    PlainText { objectName: "statusTitle"; Layout.fillWidth: true; text: screen.model.panel.title; color: screen.colour(screen.model.panel.colour) }
                    PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.panel.reconnectLine; textStyle: Theme.bodyMedium }
                    PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.panel.outcomeLine; textStyle: Theme.bodyMedium }
                    VornCtaButton {
                        visible: screen.model.panel.button !== ""
                        Layout.fillWidth: true
                        label: screen.model.panel.button; icon: "sync"
                        onTapped: screen.model.applyNow()
                    }
                }
                SectionHeader { title: "СЕРВИСЫ"; color: Theme.cyan }
                VornTextField {
                    objectName: "serviceSearch"
                    Layout.fillWidth: true
                    placeholderText: "Поиск сервиса"
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextChanged: screen.model.search = text
                }
                Repeater {
                    model: screen.model.services
                    PanelCard {
                        required property var modelData
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    PlainText { text: modelData.title; font.weight: 800 }
                                    PlainText { visible: modelData.isNew; text: "НОВОЕ"; color: Theme.gold; font.pixelSize: 11 }
                                }
                                Repeater {
                                    model: modelData.lines
                                    PlainText { required property string modelData; Layout.fillWidth: true; text: modelData; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
                                }
                            }
                            VornSwitch {
                                objectName: "service_" + modelData.id + "Switch"
                                Accessible.name: modelData.title
                                value: modelData.on
                                enabled: modelData.switchEnabled
                                onSwitched: (on) => screen.model.setService(modelData.id, on)
                            }
                            Icon {
                                objectName: "hideService"
                                name: "close"; color: Theme.dim
                                ToolTip.text: "Убрать из списка"; ToolTip.visible: hideHover.hovered
                                HoverHandler { id: hideHover }
                                TapHandler { onTapped: screen.model.hideService(modelData.id) }
                            }
                        }
                    }
                }
                PlainText { visible: screen.model.services.length === 0; text: "Ничего не найдено."; textStyle: Theme.bodyMedium }
                SectionHeader { title: "МОИ САЙТЫ"; color: Theme.green }
                Repeater {
                    model: screen.model.sites
                    PanelCard {
                        required property var modelData
                        RowLayout {
                            Layout.fillWidth: true
                            Icon { name: "public"; color: Theme.green }
                            ColumnLayout {
                                Layout.fillWidth: true
                                PlainText { Layout.fillWidth: true; text: modelData.title }
                                PlainText { Layout.fillWidth: true; text: modelData.subtitle; textStyle: Theme.bodyMedium }
                            }
                            VornSwitch {
                                objectName: "site_" + modelData.id + "Switch"
                                Accessible.name: modelData.title
                                value: modelData.on
                                enabled: modelData.switchEnabled
                                onSwitched: (on) => screen.model.setSite(modelData.id, on)
                            }
                            Icon {
                                name: "delete"; color: Theme.dim
                                ToolTip.text: "Удалить"; ToolTip.visible: siteHover.hovered
                                HoverHandler { id: siteHover }
                                TapHandler { onTapped: screen.model.deleteSite(modelData.id) }
                            }
                        }
                    }
                }
                VornCtaButton { objectName: "addSiteButton"; Layout.fillWidth: true; label: "ДОБАВИТЬ САЙТ"; icon: "add_link"; onTapped: siteDialog.open() }
                SectionHeader { title: "МОИ ПРИЛОЖЕНИЯ"; color: Theme.purple }
                PlainText {
                    Layout.fillWidth: true
                    textStyle: Theme.bodyMedium
                    text: "На Windows напрямую идут соединения выбранного файла .exe. Его вспомогательные программы с другим .exe, встроенный браузер (WebView2) и службы Windows остаются в VPN."
                }
                Repeater {
                    model: screen.model.programs
                    PanelCard {
                        required property var modelData
                        RowLayout {
                            Layout.fillWidth: true
                            Icon { name: "apps"; color: Theme.purple }
                            ColumnLayout {
                                Layout.fillWidth: true
                                PlainText { Layout.fillWidth: true; text: modelData.title }
                                PlainText { Layout.fillWidth: true; text: modelData.subtitle; textStyle: Theme.bodyMedium; wrapMode: Text.WrapAnywhere }
                            }
                            VornSwitch {
                                objectName: "program_" + modelData.id + "Switch"
                                Accessible.name: modelData.title
                                value: modelData.on
                                enabled: modelData.switchEnabled
                                onSwitched: (on) => screen.model.setProgram(modelData.id, on)
                            }
                            Icon {
                                name: "delete"; color: Theme.dim
                                ToolTip.text: "Удалить"; ToolTip.visible: programHover.hovered
                                HoverHandler { id: programHover }
                                TapHandler { onTapped: screen.model.deleteProgram(modelData.id) }
                            }
                        }
                    }
                }
                VornCtaButton { objectName: "addProgramButton"; Layout.fillWidth: true; label: "ДОБАВИТЬ ПРИЛОЖЕНИЕ"; icon: "add"; onTapped: screen.model.addProgram() }
                VornCtaButton {
                    objectName: "resetButton"
                    Layout.fillWidth: true
                    label: "СБРОСИТЬ ПО УМОЛЧАНИЮ"; icon: "restart_alt"; glowColor: Theme.dim
                    gradient: Gradient { GradientStop { position: 0; color: "#3A4466" } GradientStop { position: 1; color: "#2A3050" } }
                    onTapped: screen.model.resetToDefaults()
                }
                PlainText {
                    Layout.fillWidth: true
                    textStyle: Theme.bodyMedium
                    font.pixelSize: 12
                    text: "Приложение в исключениях может всё равно заметить, что на устройстве включён VPN, — это зависит от самого приложения."
                }
            }
        }
    }

    SiteDialog { id: siteDialog; model: screen.model }
}
