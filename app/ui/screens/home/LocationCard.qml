import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"

// One location of the picker: flag, name, radio mark, and the status label with its marks.
Rectangle {
    id: root
    property var card: ({})
    readonly property bool chosen: card.chosen === true
    readonly property bool connected: card.connected === true
    readonly property color labelTint: Theme[card.labelColour] !== undefined ? Theme[card.labelColour] : Theme.dim

    objectName: card.objectName || ""
    radius: 16
    color: Qt.rgba(1, 1, 1, chosen ? 0.08 : 0.05)
    border.width: chosen || connected ? 2 : 1
    border.color: connected ? Theme.green : chosen ? Theme.cyan : Qt.rgba(1, 1, 1, 0.12)

    Accessible.role: card.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: card.accessibleName || ""
    Accessible.selectable: true
    Accessible.selected: chosen

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: root.card.flag || ""
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: "white"
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                width: 18
                height: 18
                radius: 9
                color: "transparent"
                border.width: 2
                border.color: root.chosen ? Theme.cyan : Theme.dim
                Rectangle {
                    anchors.centerIn: parent
                    visible: root.chosen
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.cyan
                }
            }
        }
        PlainText {
            objectName: (root.card.objectName || "") + "_title"
            Layout.fillWidth: true
            text: root.card.title || ""
            textStyle: Theme.bodyLarge
            font.pixelSize: 14
            color: root.card.dimmed ? Theme.dim : Theme.white
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Rectangle {
                visible: root.connected
                width: 8
                height: 8
                radius: 4
                color: Theme.green
            }
            Icon {
                visible: root.card.spinner === true
                name: "autorenew"
                size: 14
                color: root.labelTint
            }
            PlainText {
                objectName: (root.card.objectName || "") + "_status"
                Layout.fillWidth: true
                text: root.card.statusLabel || ""
                textStyle: Theme.bodyMedium
                font.pixelSize: 13
                color: root.labelTint
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // Every card takes the keyboard's focus, so the arrows walk the whole list; only a card that
    // can be picked does something when pressed.
    PressArea {
        id: press
        ringRadius: 16
        onActivated: if (root.card.tappable === true) ServerPicker.pick(root.card.locationId)
        Keys.onLeftPressed: root.step(-1)
        Keys.onRightPressed: root.step(1)
        Keys.onUpPressed: root.step(-2)
        Keys.onDownPressed: root.step(2)
        // Shift+Tab may come as Tab with Shift held.
        Keys.onTabPressed: (event) => root.tab(!(event.modifiers & Qt.ShiftModifier))
        Keys.onBacktabPressed: root.tab(false)
        // Tab comes in through the list, which leads it from card to card.
        focusPolicy: Qt.ClickFocus
    }
    // Asks the list for the card `offset` places on (two places: the next row).
    signal step(int offset)
    signal tab(bool forward)
    // The card now shows another location than the one that had the focus.
    signal moved(string locationId)
    property string shownId: card.locationId || ""
    property string _lastId: ""
    onShownIdChanged: {
        if (keyed && _lastId !== "" && _lastId !== shownId) root.moved(_lastId)
        _lastId = shownId
    }
    readonly property bool keyed: press.activeFocus
    readonly property bool keyedByKeyboard: press.visualFocus
    function takeFocus(byKeyboard) {
        press.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
}
