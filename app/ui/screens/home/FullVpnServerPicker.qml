import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"
import "../../widgets"

// The Full VPN server section: two cards a row, the last one alone across the row when the
// count is odd; or the card that leads to finishing the sign-in.
ColumnLayout {
    id: section
    spacing: 10
    visible: ServerPicker.pickerVisible || ServerPicker.finishSignInVisible
    // The home screen's scroller and where the section's top lies in its content.
    property Flickable scroller: null
    property real topInContent: 0

    PlainText {
        Layout.fillWidth: true
        text: "Сервер Full VPN"
        textStyle: Theme.titleLarge
        font.pixelSize: 17
    }

    // Only the rows in the home screen's view are made: the list lies under the part of the
    // view it fills, so a catalog of hundreds of locations opens and scrolls as a short one.
    Item {
        id: grid
        objectName: "fullvpn_server_picker"
        visible: ServerPicker.pickerVisible
        Layout.fillWidth: true
        readonly property real rowHeight: 124
        readonly property real rowSpacing: 10
        implicitHeight: rowsView.count > 0 ? rowsView.count * (rowHeight + rowSpacing) - rowSpacing : 0
        // The top of the view in the grid's own terms, kept within the grid.
        readonly property real viewTop: section.scroller
            ? Math.max(0, Math.min(height, section.scroller.contentY - section.topInContent - y)) : 0
        readonly property real viewBottom: section.scroller
            ? Math.max(viewTop, Math.min(height, section.scroller.contentY + section.scroller.height - section.topInContent - y))
            : height

        function cardAt(index) {
            if (index < 0 || index >= ServerPicker.cardCount) return null
            const rowIndex = Math.floor(index / 2)
            let row = rowsView.itemAtIndex(rowIndex)
            if (!row && section.scroller) {
                // Brought into the view first, so the list makes it.
                const top = section.topInContent + grid.y + rowIndex * (rowHeight + rowSpacing)
                const most = Math.max(0, section.scroller.contentHeight - section.scroller.height)
                section.scroller.contentY = Math.max(0, Math.min(most, top - 12))
                rowsView.forceLayout()
                row = rowsView.itemAtIndex(rowIndex)
            }
            return row ? row.slot(index % 2) : null
        }
        function focusCard(index, byKeyboard) {
            const card = grid.cardAt(Math.max(0, Math.min(ServerPicker.cardCount - 1, index)))
            if (card) card.takeFocus(byKeyboard)
        }
        function leave(forward) {
            const next = (forward ? cardsEnd : cardsEntry).nextItemInFocusChain(forward)
            if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
        function indexOf(locationId) {
            const cards = ServerPicker.cards
            for (let i = 0; i < cards.length; ++i) {
                if (cards[i].locationId === locationId) return i
            }
            return -1
        }

        // Where Tab comes into the cards from before them (and Shift+Tab from after them, at
        // `cardsEnd`); the cards lead it on themselves.
        Item {
            id: cardsEntry
            activeFocusOnTab: ServerPicker.pickerVisible && ServerPicker.cardCount > 0
            onActiveFocusChanged: if (activeFocus) grid.focusCard(0, true)
        }

        RowsList {
            id: rowsView
            objectName: "fullvpn_server_rows"
            interactive: false
            // Home's scroller clips; a card's ring and glow reach past the rows.
            clip: false
            width: parent.width
            y: grid.viewTop
            height: grid.viewBottom - grid.viewTop
            contentY: grid.viewTop
            // A row above and below are made ahead, so the arrows find their card made.
            cacheBuffer: 2 * (grid.rowHeight + grid.rowSpacing)
            spacing: grid.rowSpacing
            model: ServerPicker.rows
            delegate: Item {
                id: pair
                required property int index
                required property var row
                readonly property bool alone: row.second === undefined
                width: rowsView.width
                height: grid.rowHeight
                function slot(at) { return at === 0 ? first : (pair.alone ? null : second) }
                LocationCard {
                    id: first
                    card: pair.row.first
                    width: pair.alone ? pair.width : (pair.width - grid.rowSpacing) / 2
                    height: grid.rowHeight
                    onStep: (offset) => grid.focusCard(pair.index * 2 + offset, true)
                    onTab: (forward) => pair.tab(0, forward)
                    onMoved: (locationId) => pair.follow(locationId)
                }
                LocationCard {
                    id: second
                    visible: !pair.alone
                    card: pair.alone ? ({}) : pair.row.second
                    x: first.width + grid.rowSpacing
                    width: first.width
                    height: grid.rowHeight
                    onStep: (offset) => grid.focusCard(pair.index * 2 + 1 + offset, true)
                    onTab: (forward) => pair.tab(1, forward)
                    onMoved: (locationId) => pair.follow(locationId)
                }
                function tab(at, forward) {
                    const next = pair.index * 2 + at + (forward ? 1 : -1)
                    if (next < 0 || next >= ServerPicker.cardCount) grid.leave(forward)
                    else grid.focusCard(next, true)
                }
                // A change of the list put another location where the focus was: it goes on to
                // the card of the location it was on.
                function follow(locationId) {
                    const at = grid.indexOf(locationId)
                    const byKeyboard = (first.keyed && first.keyedByKeyboard) || (second.keyed && second.keyedByKeyboard)
                    if (at >= 0) Qt.callLater(() => grid.focusCard(at, byKeyboard))
                }
            }
        }

        Item {
            id: cardsEnd
            activeFocusOnTab: ServerPicker.pickerVisible && ServerPicker.cardCount > 0
            onActiveFocusChanged: if (activeFocus) grid.focusCard(ServerPicker.cardCount - 1, true)
        }
    }

    Rectangle {
        objectName: "fullvpn_finish_sign_in"
        visible: ServerPicker.finishSignInVisible
        Layout.fillWidth: true
        implicitHeight: finishColumn.implicitHeight + 28
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Qt.rgba(Theme.cyan.r, Theme.cyan.g, Theme.cyan.b, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: "Чтобы выбрать сервер, завершите вход: Завершить вход"
        ColumnLayout {
            id: finishColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 6
            PlainText {
                Layout.fillWidth: true
                text: "Чтобы выбрать сервер, завершите вход. VPN продолжит работать."
                textStyle: Theme.bodyLarge
                font.pixelSize: 15
            }
            PlainText {
                Layout.fillWidth: true
                text: "Завершить вход"
                textStyle: Theme.labelLarge
                color: Theme.cyan
                font.pixelSize: 15
            }
        }
        PressArea {
            ringRadius: 16
            onActivated: ServerPicker.finishSignIn()
        }
    }
}
