import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// The partner programme: terms, balances, counts, the senior progress and the invitation links.
Rectangle {
    id: screen
    objectName: "referralScreen"
    property QtObject model
    signal back()
    signal openGuide()
    signal openSheet(string name)
    color: Theme.background

    readonly property var body: screen.model.body
    onOpenSheet: (name) => sheets.show(name)

    ReferralSheets { id: sheets; model: screen.model }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SideAppBar { Layout.fillWidth: true; title: "Партнёрская программа"; onBack: screen.back() }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: screen.model.loading; running: visible }
            SideColumn {
                anchors.fill: parent
                visible: !screen.model.loading
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    PanelCard {
                        accent: Theme.gold
                        PlainText { text: screen.body.directChip || ""; textStyle: Theme.headlineMedium; color: Theme.gold }
                        PlainText { text: "с прямых клиентов"; textStyle: Theme.bodyMedium }
                    }
                    PanelCard {
                        accent: Theme.cyan
                        PlainText { text: screen.body.teamChip || ""; textStyle: Theme.headlineMedium; color: Theme.cyan }
                        PlainText { text: "с команды"; textStyle: Theme.bodyMedium }
                    }
                }
                Repeater {
                    model: screen.body.notes || []
                    PlainText { required property string modelData; Layout.fillWidth: true; text: modelData; color: Theme.amber }
                }
                NavRow {
                    objectName: "guideEntry"
                    icon: "help"; accent: Theme.cyan; title: screen.model.guideLabel; oneLine: true
                    onTapped: screen.openGuide()
                }
                PanelCard {
                    objectName: "balanceCard"
                    accent: Theme.green
                    PlainText { text: "Доступно"; textStyle: Theme.bodyMedium }
                    PlainText {
                        objectName: "availableAmount"
                        Layout.fillWidth: true
                        text: screen.body.available || ""
                        textStyle: Theme.displayMedium
                        color: Theme.green
                        wrapMode: Text.NoWrap
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 18
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 14
                        Repeater {
                            model: screen.body.balances || []
                            Column {
                                required property var modelData
                                PlainText { text: modelData.label; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
                                PlainText { text: modelData.amount }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    PanelCard {
                        PlainText { text: "Клиенты"; textStyle: Theme.bodyMedium }
                        PlainText { text: String(screen.body.clients); textStyle: Theme.headlineMedium }
                    }
                    PanelCard {
                        PlainText { text: "Партнёры"; textStyle: Theme.bodyMedium }
                        PlainText { text: String(screen.body.partners); textStyle: Theme.headlineMedium }
                    }
                }
                PanelCard {
                    accent: Theme.purple
                    PlainText {
                        Layout.fillWidth: true
                        text: screen.body.isSenior ? "Вы — старший партнёр" : "До статуса «Старший партнёр»"
                        font.weight: 800
                    }
                    Repeater {
                        model: screen.body.isSenior ? [] : (screen.body.seniorRows || [])
                        ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 6
                            RowLayout {
                                PlainText { Layout.fillWidth: true; text: modelData.label; textStyle: Theme.bodyMedium }
                                PlainText { text: modelData.text; textStyle: Theme.bodyMedium }
                            }
                            VornProgressBar { objectName: "seniorBar" + index; Layout.fillWidth: true; value: modelData.fill }
                        }
                    }
                    PlainText {
                        Layout.fillWidth: true
                        visible: screen.body.seniorBlocked === true
                        text: "⚠️ Идёт проверка — статус пока недоступен."
                        color: Theme.amber
                    }
                }
                NavRow { objectName: "inviteClient"; icon: "person_add"; accent: Theme.gold; title: "Пригласить клиента"; onTapped: screen.model.copyClientLink() }
                NavRow { objectName: "invitePartner"; icon: "group_add"; accent: Theme.gold; title: "Пригласить партнёра"; onTapped: screen.model.copyPartnerLink() }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    NavRow { objectName: "statisticsRow"; icon: "bar_chart"; accent: Theme.cyan; title: "Статистика"; oneLine: true; compact: true; Layout.preferredWidth: 1; onTapped: screen.openSheet("statistics") }
                    NavRow { objectName: "historyRow"; icon: "history"; accent: Theme.cyan; title: "История"; oneLine: true; compact: true; Layout.preferredWidth: 1; onTapped: screen.openSheet("history") }
                }
                NavRow { visible: screen.body.walletRow === true; icon: "payments"; accent: Theme.green; title: "Оплатить VXVPN бонусами"; onTapped: screen.openSheet("wallet") }
                NavRow { visible: (screen.body.cashoutRow || "") !== ""; icon: "account_balance_wallet"; accent: Theme.green; title: screen.body.cashoutRow || ""; onTapped: screen.openSheet("cashout") }
                PlainText { Layout.fillWidth: true; text: screen.body.footnote || ""; textStyle: Theme.bodyMedium; font.pixelSize: 12 }
            }
        }
    }
}
