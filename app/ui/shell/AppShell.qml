import QtQuick
import QtQuick.Templates as T
import Veltrix.Shell
import "../theme"
import "../widgets"

// The application shell: the screen stack with the gate's page at its bottom, the dialog host
// and the snack bar above everything.
Item {
    id: shell
    property Component baseScreen

    // The Navigator's two entry points into the StackView.
    function pushScreen(url, properties) {
        return stack.push(url, properties || {})
    }
    function popScreen() {
        stack.pop()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    T.StackView {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent
        initialItem: Loader {
            id: gateLoader
            sourceComponent: shell.baseScreen
        }

        // The page transition: a fade with a slide up from 8 % of the page's height.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.transitionDuration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: stack.height * Theme.slideFraction; to: 0; duration: Theme.transitionDuration; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition {
            PauseAnimation { duration: Theme.transitionDuration }
        }
        popEnter: Transition {
            PauseAnimation { duration: 0 }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.transitionDuration; easing.type: Easing.InCubic }
                NumberAnimation { property: "y"; from: 0; to: stack.height * Theme.slideFraction; duration: Theme.transitionDuration; easing.type: Easing.InCubic }
            }
        }
    }

    Keys.onEscapePressed: Navigator.pop()
    focus: true
    // A sheet or dialog holds the focus while it is open, so Escape closes it alone; once it has
    // closed, the focus is the window's own: it goes back to the control of the screens that had
    // it before (with its ring when the keyboard had brought it there), or here, for the next
    // Escape.
    property Item screenFocus: null
    property bool screenFocusByKeyboard: false
    Connections {
        target: shell.Window.window
        function onActiveFocusItemChanged() {
            const item = shell.Window.activeFocusItem
            if (item === null || item === shell.Window.contentItem) {
                shell.restoreFocus()
                return
            }
            const byKeyboard = item.focusReason === Qt.TabFocusReason || item.focusReason === Qt.BacktabFocusReason
            if (!shell.inPopup(item)) {
                shell.screenFocus = item
                shell.screenFocusByKeyboard = byKeyboard
                // The page itself takes the focus while the one above it goes: not a control.
                if (item !== stack.currentItem && (item.activeFocusOnTab || shell.pressable(item)) && shell.onPage(item, stack.currentItem))
                    shell.pageFocus.set(stack.currentItem, {item: item, byKeyboard: byKeyboard})
            }
            if (byKeyboard) shell.reveal(item)
        }
    }
    function restoreFocus() {
        const item = shell.screenFocus
        if (item && item.visible && item.enabled && item !== shell)
            item.forceActiveFocus(shell.screenFocusByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
        else
            shell.forceActiveFocus()
    }
    // The control each page of the stack last had the focus on: the one that opened the page above
    // it, which has the focus again when that page goes (with its ring if the keyboard had it there).
    property var pageFocus: new Map()
    property int shownDepth: 1
    property Item shownTop: null
    function onPage(item, page) {
        for (let up = item; up; up = up.parent) {
            if (up === page) return true
        }
        return false
    }
    function returnFocus(page) {
        const kept = shell.pageFocus.get(page)
        if (kept && kept.item && kept.item.visible && kept.item.enabled && shell.onPage(kept.item, page))
            kept.item.forceActiveFocus(kept.byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
        else
            shell.giveDefaultFocus(page)
    }
    function inPopup(item) {
        for (let up = item; up; up = up.parent) {
            if (up === T.Overlay.overlay) return true
        }
        return false
    }
    // A control the keyboard reaches is scrolled into its list's view.
    function reveal(item) {
        for (let up = item.parent; up; up = up.parent) {
            if (up.contentY === undefined || up.flickableDirection === undefined || !up.contentItem) continue
            // A list laid under its screen's own scroller moves with it.
            if (up.interactive === false) continue
            const top = item.mapToItem(up.contentItem, 0, 0).y
            const bottom = top + item.height
            // A list view's content may start far from 0 (its rows above are only estimated).
            const first = up.originY - up.topMargin
            const most = shell.lastContentY(up)
            if (top - 12 < up.contentY) up.contentY = Math.max(first, Math.min(most, top - 12))
            else if (bottom + 12 > up.contentY + up.height) up.contentY = Math.max(first, Math.min(most, bottom + 12 - up.height))
            return
        }
    }

    // Home, End, Page Up and Page Down move the list that holds the focus (else the top screen's
    // own); a focused control they move out of view hands the focus to the first one in view, so
    // that Tab goes on from what is shown. A field keeps the keys it moves its cursor with.
    Keys.onPressed: (event) => {
        const keys = [Qt.Key_Home, Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown]
        if (!keys.includes(event.key) || (event.modifiers & (Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier))) return
        const focused = shell.Window.activeFocusItem
        const list = shell.scrollerOf(focused) || shell.scrollerIn(stack.currentItem)
        if (!list) return
        event.accepted = true
        const page = Math.max(40, list.height - 48)
        if (event.key === Qt.Key_Home) {
            if (list.positionViewAtBeginning) list.positionViewAtBeginning()
            else list.contentY = list.originY - list.topMargin
        } else if (event.key === Qt.Key_End) {
            if (list.positionViewAtEnd) list.positionViewAtEnd()
            else list.contentY = shell.lastContentY(list)
        } else if (event.key === Qt.Key_PageDown) {
            list.contentY = Math.min(shell.lastContentY(list), list.contentY + page)
        } else {
            list.contentY = Math.max(list.originY - list.topMargin, list.contentY - page)
        }
        if (list.forceLayout) list.forceLayout()
        if (!shell.inView(focused, list)) {
            const first = shell.firstInView(list)
            if (first) first.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // The list a person scrolls that holds `item`; none when it stands in none.
    function scrollerOf(item) {
        for (let up = item ? item.parent : null; up; up = up.parent) {
            if (up.contentY === undefined || up.flickableDirection === undefined || !up.contentItem) continue
            if (up.interactive === false) continue
            return up
        }
        return null
    }
    // The first list a person scrolls on a page, outside its popups.
    function scrollerIn(page) {
        let level = page ? [page] : []
        while (level.length > 0) {
            const next = []
            for (const item of level) {
                if (!item.visible) continue
                if (item.contentY !== undefined && item.flickableDirection !== undefined && item.contentItem && item.interactive !== false)
                    return item
                for (let i = 0; i < item.children.length; ++i) next.push(item.children[i])
            }
            level = next
        }
        return null
    }
    function inView(item, list) {
        if (!item || shell.scrollerOf(item) !== list) return false
        const top = item.mapToItem(list, 0, 0).y
        return top >= 0 && top + item.height <= list.height
    }
    // The control Tab reaches that is shown whole nearest the list's top (leftmost of a row). A row
    // whose list leads Tab through it names its controls (`tabStops`).
    function firstInView(list) {
        let best = null
        let bestTop = 0
        let bestLeft = 0
        const consider = (item) => {
            if (!item || !item.visible || !item.enabled || item.width <= 0 || item.height <= 0) return
            const at = item.mapToItem(list, 0, 0)
            if (at.y < 0 || at.y + item.height > list.height) return
            if (!best || at.y < bestTop - 1 || (Math.abs(at.y - bestTop) <= 1 && at.x < bestLeft)) {
                best = item
                bestTop = at.y
                bestLeft = at.x
            }
        }
        const walk = (item) => {
            if (!item.visible || item.opacity === 0) return
            if (typeof item.tabStops === "function") {
                for (const stop of item.tabStops()) consider(stop)
                return
            }
            if (item.activeFocusOnTab && shell.pressable(item)) consider(item)
            for (let i = 0; i < item.children.length; ++i) walk(item.children[i])
        }
        walk(list.contentItem)
        return best
    }

    // While a snack bar shows, no control of the top screen stands under it: the list holding a
    // covered control gets room below its end and is scrolled until the control is above the bar.
    // The room goes with the bar.
    property var snackRoom: []  // [{list, margin}]: the lists given room, with their own margin
    Connections {
        target: SnackBarClearance
        function onHeightChanged() { Qt.callLater(shell.clearSnackBar) }
    }
    Connections {
        target: stack
        function onCurrentItemChanged() {
            Qt.callLater(shell.clearSnackBar)
            const top = stack.currentItem
            const returned = stack.depth < shell.shownDepth
            if (returned && shell.shownTop) shell.pageFocus.delete(shell.shownTop)
            shell.shownDepth = stack.depth
            shell.shownTop = top
            Qt.callLater(() => returned ? shell.returnFocus(top) : shell.giveDefaultFocus(top))
        }
    }
    // The gate's page at the bottom changes within its loaders.
    Connections {
        target: gateLoader.item
        ignoreUnknownSignals: true
        function onLoaded() {
            if (stack.currentItem === gateLoader) Qt.callLater(() => shell.giveDefaultFocus(gateLoader))
        }
    }
    // A screen or dialog that names its `defaultControl` (its field, its default button) opens
    // with the focus there, so Enter or typing acts on it at once.
    function giveDefaultFocus(opened) {
        // A page in a loader (the gate's, a route's) is its loader's item.
        while (opened && !opened.defaultControl && opened.item !== undefined) opened = opened.item
        if (!opened || !opened.defaultControl) return
        const walk = (item) => {
            if (!item.visible || !item.enabled) return null
            if (shell.pressable(item)) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = walk(item.children[i])
                if (found) return found
            }
            return null
        }
        const control = walk(opened.defaultControl)
        if (control) control.forceActiveFocus(Qt.OtherFocusReason)
    }
    function clearSnackBar() {
        for (const room of shell.snackRoom) {
            if (!room.list) continue
            room.list.bottomMargin = room.margin
            const most = shell.lastContentY(room.list)
            if (room.list.contentY > most) room.list.contentY = most
        }
        shell.snackRoom = []
        const clearance = SnackBarClearance.height
        if (clearance <= 0 || !stack.currentItem) return
        const barTop = shell.height - clearance - 8
        const rooms = []
        const walk = (item) => {
            if (!item.visible || item.opacity === 0) return
            if (shell.pressable(item) && item.enabled && item.width > 0 && item.height > 0) {
                const bottom = item.mapToItem(shell, 0, item.height).y
                const top = item.mapToItem(shell, 0, 0).y
                if (bottom > barTop && top < shell.height) shell.lift(item, bottom - barTop, clearance, rooms)
            }
            for (let i = 0; i < item.children.length; ++i) walk(item.children[i])
        }
        walk(stack.currentItem)
        shell.snackRoom = rooms
    }
    // Where a list's view stops at its end (a list view's content may start above 0).
    function lastContentY(list) {
        const start = list.originY - list.topMargin
        return Math.max(start, list.originY + list.contentHeight + list.bottomMargin - list.height)
    }
    // What a person presses or types into: a button, switch or row, or a field.
    function pressable(item) {
        return typeof item.clicked === "function" || item.cursorPosition !== undefined
    }
    function lift(item, by, clearance, rooms) {
        for (let up = item.parent; up; up = up.parent) {
            if (up.contentY === undefined || up.flickableDirection === undefined || !up.contentItem) continue
            if (up.interactive === false) continue
            // One the list clips away is not shown under the bar.
            if (item.mapToItem(shell, 0, 0).y >= up.mapToItem(shell, 0, up.height).y) return
            if (!rooms.some(room => room.list === up)) {
                rooms.push({list: up, margin: up.bottomMargin})
                up.bottomMargin = up.bottomMargin + clearance
            }
            up.contentY = Math.min(shell.lastContentY(up), up.contentY + by)
            // What stood under the pointer moved: the second press of a double click lands on nothing.
            Presses.hold(up)
            return
        }
    }

    DialogHost {
        anchors.fill: parent
        onDialogOpened: (dialog) => shell.giveDefaultFocus(dialog)
    }

    SnackBarView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
    }

    Component.onCompleted: Navigator.attach(shell)
}
