import QtQuick
import QtQuick.Templates as T

// Every list of the window whose rows come from outside: only the rows in view are made. It has no
// current row: a current row far away kept its highlight gliding towards it at a few hundred
// pixels a second (the window drew every frame for minutes) and pulled the view after it when the
// rows changed. Tab, the arrows and the page keys are the shell's and the screens' own.
ListView {
    id: list
    currentIndex: -1
    highlightFollowsCurrentItem: false
    keyNavigationEnabled: false
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: VornScrollBar { policy: list.interactive ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff }

    // The row of `item`, as the list made it; none outside the list.
    function rowOf(item) {
        for (let up = item; up; up = up.parent) {
            if (up.parent === list.contentItem) return up
        }
        return null
    }

    // When the row holding the focus goes (its entry was deleted), the focus goes to the same
    // control of the row that takes its place, else of the row before: never nowhere.
    property int focusRow: -1
    property string focusName: ""
    property bool focusByKeyboard: false
    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            const item = list.Window.activeFocusItem
            const row = item ? list.rowOf(item) : null
            if (!row || row.index === undefined) return
            list.focusRow = row.index
            list.focusName = item.objectName
            list.focusByKeyboard = item.focusReason === Qt.TabFocusReason || item.focusReason === Qt.BacktabFocusReason
        }
    }
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onRowsRemoved(parent, first, last) {
            if (list.focusRow < first || list.focusRow > last || list.focusName === "") return
            const name = list.focusName
            const byKeyboard = list.focusByKeyboard
            Qt.callLater(() => list.refocus(first, name, byKeyboard))
        }
    }
    function refocus(at, name, byKeyboard) {
        list.forceLayout()
        // The removed row's own item can stand a while longer, still focused: only a control of a
        // row the list still shows keeps the focus.
        const focused = list.Window.activeFocusItem
        const held = focused ? list.rowOf(focused) : null
        if (held && focused.visible && held.index >= 0 && list.itemAtIndex(held.index) === held) return
        for (const index of [at, at - 1]) {
            if (index < 0 || index >= list.count) continue
            let row = list.itemAtIndex(index)
            if (!row) {
                list.positionViewAtIndex(index, ListView.Contain)
                row = list.itemAtIndex(index)
            }
            const control = row ? list.named(row, name) : null
            if (control && control.visible && control.enabled) {
                control.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
                return
            }
        }
    }
    // The item of this name within `item`, itself included.
    function named(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = list.named(item.children[i], name)
            if (found) return found
        }
        return null
    }
}
