import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"
import "../../widgets"

// The login screen: a one-time code typed, pasted or brought by a login link, in ordinary or
// finish mode. Every decision is its view model's; this lays it out.
Item {
    id: screen
    objectName: "loginScreen"
    // Given by the start-up gate when a login link opened the application.
    property string screenName
    property bool finishMode: false
    property string initialCode: ""
    // The navigator closes this screen only while it is the one on top.
    readonly property bool isTopScreen: T.StackView.status === T.StackView.Active
    property QtObject model: null
    // What has the focus when the screen opens.
    readonly property Item defaultControl: field
    // A refusal line appears above the buttons and pushes them down: they are brought back into view.
    readonly property bool resultShown: model ? model.resultVisible : false
    onResultShownChanged: if (resultShown) scroller.showEnd()

    Component.onCompleted: {
        model = LoginScreens.open(screen, finishMode, initialCode)
        field.text = model.code
    }

    AnimatedVornBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "loginScroll"
        T.ScrollBar.vertical: VornScrollBar {}
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        property bool endWanted: false
        function showEnd() {
            endWanted = true
            moveToEnd()
        }
        function moveToEnd() {
            const end = Math.max(0, contentHeight - height)
            if (contentY === end) return
            contentY = end
            // What stood under the pointer moved: the second press of a double click lands on nothing.
            Presses.hold(scroller)
        }
        onContentHeightChanged: if (endWanted) moveToEnd()
        onMovementStarted: endWanted = false

        ColumnLayout {
            id: column
            y: 32
            x: (scroller.width - width) / 2
            width: Math.min(scroller.width - 40, 460)
            spacing: 14

            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "vpn_key"
                size: 44
                color: Theme.gold
            }
            PlainText {
                objectName: "loginTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model ? screen.model.title : ""
                textStyle: Theme.headlineMedium
                font.pixelSize: 26
            }
            PlainText {
                objectName: "loginExplanation"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model ? screen.model.explanation : ""
                textStyle: Theme.bodyMedium
            }
            PlainText {
                objectName: "loginSignedInLine"
                visible: screen.model ? screen.model.signedInLineVisible : false
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Сейчас выполнен вход. Он сохранится, если код не подойдёт."
                textStyle: Theme.bodyMedium
                color: Theme.cyan
            }

            // The code in large bold type, centred.
            VornTextField {
                id: field
                objectName: "loginCodeField"
                Layout.fillWidth: true
                horizontalAlignment: TextInput.AlignHCenter
                placeholderText: "Код входа"
                font.pixelSize: 22
                font.weight: 800
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                Accessible.role: Accessible.EditableText
                Accessible.name: "Код входа"
                onTextEdited: if (screen.model) screen.model.code = text
                // Enter signs in as the button does, and only when the button would.
                onAccepted: if (screen.model && screen.model.submitEnabled) screen.model.submit()
            }
            Connections {
                target: screen.model
                function onViewChanged() {
                    if (field.text !== screen.model.code) {
                        field.text = screen.model.code
                        field.cursorPosition = field.text.length
                    }
                }
            }

            LinkButton {
                objectName: "loginPaste"
                Layout.alignment: Qt.AlignHCenter
                icon: "content_paste"
                label: "Вставить код"
                enabled: screen.model ? !screen.model.busy : false
                onTapped: screen.model.paste()
            }

            VornCtaButton {
                objectName: "loginOpenSite"
                Layout.fillWidth: true
                icon: "language"
                label: screen.model ? screen.model.siteButtonLabel : ""
                enabled: screen.model ? screen.model.linkButtonsEnabled : false
                onTapped: screen.model.openSiteForCode()
            }
            VornCtaButton {
                objectName: "loginOpenBot"
                Layout.fillWidth: true
                icon: "send"
                label: screen.model ? screen.model.botButtonLabel : ""
                enabled: screen.model ? screen.model.linkButtonsEnabled : false
                onTapped: screen.model.openBotForCode()
            }

            NoticeBox {
                objectName: "loginLinkWarning"
                visible: screen.model ? screen.model.linkWarningVisible : false
                Layout.fillWidth: true
                tint: Theme.gold
                title: "⚠️ На этом компьютере уже выполнен вход"
                body: "Ссылка может относиться к другому аккаунту. Нажмите «Войти», чтобы применить её, или вернитесь на главную, чтобы остаться в текущем."
            }

            NoticeBox {
                objectName: "loginResult"
                visible: screen.model ? screen.model.resultVisible : false
                Layout.fillWidth: true
                tint: screen.model && screen.model.resultInvalid ? Theme.pink : Theme.gold
                title: screen.model ? screen.model.resultTitle : ""
                body: screen.model ? screen.model.resultText : ""
                hint: screen.model ? screen.model.resultHint : ""
                actionLabel: screen.model && screen.model.resultInvalid ? "🔑 Получить новый код на сайте" : ""
                onAction: screen.model.openSiteForCode()
            }

            PlainText {
                objectName: "loginInfo"
                visible: text.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model ? screen.model.infoText : ""
                textStyle: Theme.bodyMedium
            }

            VornCtaButton {
                objectName: "loginSubmit"
                Layout.fillWidth: true
                emphasised: true
                label: screen.model ? screen.model.submitLabel : "Войти"
                enabled: screen.model ? screen.model.submitEnabled : false
                onTapped: screen.model.submit()
            }

            LinkButton {
                objectName: "loginHome"
                Layout.alignment: Qt.AlignHCenter
                icon: "home"
                label: "На главную"
                enabled: screen.model ? !screen.model.busy : false
                onTapped: screen.model.goHome()
            }
        }
    }

    component LinkButton: Item {
        id: link
        property string icon
        property string label
        signal tapped()
        implicitWidth: linkRow.implicitWidth + 24
        implicitHeight: 40
        opacity: enabled ? 1.0 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: label
        Row {
            id: linkRow
            anchors.centerIn: parent
            spacing: 6
            Icon { name: link.icon; size: 18; color: Theme.cyan; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: link.label
                textFormat: Text.PlainText
                color: Theme.cyan
                font.family: Theme.baloo2
                font.weight: 700
                font.pixelSize: 15
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        PressArea {
            ringRadius: 10
            onActivated: link.tapped()
        }
    }

    component NoticeBox: Rectangle {
        id: box
        property color tint
        property string title
        property string body
        property string hint
        property string actionLabel
        signal action()
        implicitHeight: boxColumn.implicitHeight + 28
        radius: 14
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.55)
        ColumnLayout {
            id: boxColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 6
            PlainText {
                objectName: box.objectName + "Title"
                Layout.fillWidth: true
                text: box.title
                textStyle: Theme.titleLarge
                font.pixelSize: 16
            }
            PlainText {
                objectName: box.objectName + "Text"
                Layout.fillWidth: true
                text: box.body
                textStyle: Theme.bodyMedium
            }
            PlainText {
                visible: box.hint.length > 0
                Layout.fillWidth: true
                text: box.hint
                textStyle: Theme.bodyMedium
                font.pixelSize: 13
            }
            Text {
                objectName: box.objectName + "Action"
                visible: box.actionLabel.length > 0
                text: box.actionLabel
                textFormat: Text.PlainText
                color: Theme.cyan
                font.family: Theme.baloo2
                font.weight: 700
                font.pixelSize: 14
                PressArea {
                    anchors.margins: -6
                    ringRadius: 6
                    onActivated: box.action()
                }
            }
        }
    }
}
