import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// The partner programme's information sheets: statistics, the history feed, paying with bonuses
// and cashing out. None has an action.
Item {
    id: sheets
    property QtObject model
    readonly property var body: model ? model.body : ({})

    function show(name) {
        if (name === "statistics") statistics.open()
        else if (name === "history") { sheets.model.openHistory(); history.open() }
        else if (name === "wallet") wallet.open()
        else if (name === "cashout") cashout.open()
    }

    BottomSheet {
        id: statistics
        objectName: "statisticsSheet"
        title: "Статистика"
        Repeater {
            model: sheets.body.statistics || []
            SheetRow { required property var modelData; label: modelData.label; value: modelData.value }
        }
    }

    BottomSheet {
        id: history
        objectName: "historySheet"
        title: "История"
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; visible: sheets.model.historyLoading; running: visible }
        PlainText {
            Layout.fillWidth: true
            visible: !sheets.model.historyLoading && text !== ""
            text: sheets.model.historyMessage
            color: Theme.muted
        }
        RowsList {
            id: feed
            objectName: "historyFeed"
            Layout.fillWidth: true
            visible: !sheets.model.historyLoading && sheets.model.historyMessage === ""
            implicitHeight: Math.min(contentHeight, 420)
            model: sheets.model.historyRows
            delegate: ColumnLayout {
                required property var row
                required property int index
                width: feed.width
                spacing: 0
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dim; opacity: 0.4; visible: index > 0 }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        PlainText { Layout.fillWidth: true; text: row.title }
                        PlainText { Layout.fillWidth: true; text: row.subtitle; textStyle: Theme.bodyMedium }
                    }
                    PlainText {
                        text: row.amount
                        font.weight: 800
                        wrapMode: Text.NoWrap
                        color: row.positive ? Theme.green : Theme.muted
                    }
                }
            }
        }
    }

    BottomSheet {
        id: wallet
        objectName: "walletSheet"
        title: "Оплатить бонусами"
        PlainText { Layout.fillWidth: true; text: "Доступно: " + (sheets.body.available || ""); color: Theme.green; font.weight: 800 }
        SheetRow { label: "⚡ Smart Routing"; value: sheets.body.smartPrice || "" }
        SheetRow { label: "🛡 Full VPN"; value: sheets.body.fullPrice || "" }
        PlainText {
            Layout.fillWidth: true
            text: "1 бонусный рубль = 1 ₽, без комиссии. Оплата своего доступа не приносит новых начислений."
            textStyle: Theme.bodyMedium
        }
    }

    BottomSheet {
        id: cashout
        objectName: "cashoutSheet"
        title: "Вывод средств"
        SheetRow { label: "Доступно"; value: sheets.body.available || "" }
        SheetRow { label: "Минимум"; value: sheets.body.cashoutMinimum || "" }
        PlainText {
            Layout.fillWidth: true
            text: "Комиссию за вывод оплачивает получатель. Сумма к получению покажется перед подтверждением."
            textStyle: Theme.bodyMedium
        }
    }
}
