import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import "qrc:/Veltrix/theme"
import "../side"
import "qrc:/Veltrix/widgets"

// Which traffic bypasses the tunnel: the catalog, the user's sites and programs, the status.
// One list holds it all and makes only the rows in sight, however long the user's lists grow.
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
            // Where Tab comes into the list from before it; the list leads it through its rows.
            Item {
                id: listStart
                activeFocusOnTab: list.visible
                onActiveFocusChanged: if (activeFocus) list.enter(true)
            }
            RowsList {
                id: list
                objectName: "sideColumn"
                anchors.fill: parent
                visible: screen.model.loaded && screen.model.eligible
                model: screen.model.list
                spacing: 12
                reuseItems: true
                // Rows beyond the window are made ahead, a few at a time, so a scroll finds them.
                cacheBuffer: 1000

                // Tab and Shift+Tab go through the controls of the rows in reading order, making
                // a row that is not made yet, and leave the list past its first and last one.
                Keys.onTabPressed: (event) => list.tab(event, !(event.modifiers & Qt.ShiftModifier))
                Keys.onBacktabPressed: (event) => list.tab(event, false)

                function stopsOf(row) {
                    return row && row.tabStops ? row.tabStops().filter((stop) => stop && stop.visible && stop.enabled) : []
                }
                function rowAt(index) {
                    let row = list.itemAtIndex(index)
                    if (!row) {
                        list.positionViewAtIndex(index, ListView.Contain)
                        row = list.itemAtIndex(index)
                    }
                    return row
                }
                function reveal(item) {
                    const top = item.mapToItem(list.contentItem, 0, 0).y - 12
                    const bottom = top + item.height + 24
                    if (top < list.contentY) list.contentY = Math.max(top, list.originY)
                    else if (bottom > list.contentY + list.height) list.contentY = bottom - list.height
                }
                function focusStop(stop, forward) {
                    reveal(stop)
                    stop.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                }
                // The first control from row `index` on (or back), or out of the list.
                function focusFrom(index, forward) {
                    for (let i = index; i >= 0 && i < list.count; i += forward ? 1 : -1) {
                        const stops = list.stopsOf(list.rowAt(i))
                        if (stops.length > 0) {
                            list.focusStop(forward ? stops[0] : stops[stops.length - 1], forward)
                            return
                        }
                    }
                    const next = (forward ? listEnd : listStart).nextItemInFocusChain(forward)
                    if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                }
                function enter(forward) { list.focusFrom(forward ? 0 : list.count - 1, forward) }
                function tab(event, forward) {
                    const focused = list.Window.activeFocusItem
                    const row = list.rowOf(focused)
                    event.accepted = true
                    if (!row) {
                        list.enter(forward)
                        return
                    }
                    const stops = list.stopsOf(row)
                    const at = stops.indexOf(focused)
                    const next = at + (forward ? 1 : -1)
                    if (at >= 0 && next >= 0 && next < stops.length) list.focusStop(stops[next], forward)
                    else list.focusFrom(row.index + (forward ? 1 : -1), forward)
                }

                delegate: Item {
                    id: row
                    required property int index
                    required property string kind
                    required property string key
                    required property string title
                    required property bool isNew
                    required property string lines
                    required property bool on
                    required property bool switchEnabled
                    readonly property bool isTile: kind === "service" || kind === "site" || kind === "program"
                    readonly property int topInset: kind === "intro" ? 8 : 0

                    width: ListView.view.width
                    height: (row.isTile ? tile.height : body.height) + topInset + (kind === "footnote" ? 24 : 0)

                    function tabStops() {
                        if (row.isTile) return tile.tabStops
                        return body.item && body.item.tabStops ? body.item.tabStops() : []
                    }

                    // Made with every row, so that a row reused for another tile only takes
                    // the new texts and values.
                    ExceptionTile {
                        id: tile
                        visible: row.isTile
                        x: (row.width - width) / 2
                        width: Math.min(row.width - 32, 640)
                        icon: row.kind === "site" ? "public" : row.kind === "program" ? "apps" : ""
                        iconColor: row.kind === "site" ? Theme.green : Theme.purple
                        title: row.title
                        strongTitle: row.kind === "service"
                        isNew: row.isNew
                        lines: row.lines
                        linesSize: row.kind === "service" ? 12 : Theme.bodyMedium.size
                        wrapAnywhere: row.kind === "program"
                        on: row.on
                        switchEnabled: row.switchEnabled
                        switchName: row.isTile ? row.kind + "_" + row.key + "Switch" : ""
                        removeName: row.kind === "service" ? "hideService" : row.kind + "Delete"
                        removeIcon: row.kind === "service" ? "close" : "delete"
                        removeTip: row.kind === "service" ? "Убрать из списка" : "Удалить"
                        onSwitched: (on) => {
                            if (row.kind === "service") screen.model.setService(row.key, on)
                            else if (row.kind === "site") screen.model.setSite(row.key, on)
                            else screen.model.setProgram(row.key, on)
                        }
                        onRemoved: {
                            if (row.kind === "service") screen.model.hideService(row.key)
                            else if (row.kind === "site") screen.model.deleteSite(row.key)
                            else screen.model.deleteProgram(row.key)
                        }
                    }
                    Loader {
                        id: body
                        active: !row.isTile
                        x: (row.width - width) / 2
                        y: row.topInset
                        width: Math.min(row.width - 32, 640)
                        sourceComponent: screen.fixedRows[row.kind] || null
                    }
                }
            }
            // Where Shift+Tab comes into the list from after it.
            Item {
                id: listEnd
                activeFocusOnTab: list.visible
                onActiveFocusChanged: if (activeFocus) list.enter(false)
            }
        }
    }

    // The rows that are not tiles, by their kind in the list.
    readonly property var fixedRows: ({
        "intro": introRow, "master": masterRow, "status": statusRow, "servicesCaption": servicesCaptionRow,
        "search": searchRow, "nothingFound": nothingFoundRow, "sitesCaption": sitesCaptionRow,
        "addSite": addSiteRow, "programsCaption": programsCaptionRow, "programsNote": programsNoteRow,
        "addProgram": addProgramRow, "reset": resetRow, "footnote": footnoteRow
    })

    Component {
        id: introRow
        PanelCard {
            PlainText { Layout.fillWidth: true; textStyle: Theme.bodyMedium; text: "Выбранные сервисы подключаются напрямую и видят IP вашего провайдера. Остальной трафик идёт через VPN." }
        }
    }
    Component {
        id: masterRow
        SwitchTile {
            id: masterTile
            objectName: "masterTile"
            title: "Российские сервисы без VPN"
            subtitle: screen.model.masterOn ? "Включено" : "Выключено — весь трафик через VPN"
            checked: screen.model.masterOn
            onToggled: (on) => screen.model.setMaster(on)
            readonly property Item toggle: list.named(masterTile, "masterTileSwitch")
            // The list leads Tab through its rows itself.
            Component.onCompleted: if (toggle) toggle.activeFocusOnTab = false
            function tabStops() { return [toggle] }
        }
    }
    Component {
        id: statusRow
        PanelCard {
            objectName: "statusPanel"
            accent: screen.colour(screen.model.panel.colour)
            function tabStops() { return [applyButton.pressArea] }
            PlainText { objectName: "statusTitle"; Layout.fillWidth: true; text: screen.model.panel.title; color: screen.colour(screen.model.panel.colour) }
            PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.panel.reconnectLine; textStyle: Theme.bodyMedium }
            PlainText { Layout.fillWidth: true; visible: text !== ""; text: screen.model.panel.outcomeLine; textStyle: Theme.bodyMedium }
            VornCtaButton {
                id: applyButton
                visible: screen.model.panel.button !== ""
                activeFocusOnTab: false
            // The list leads Tab; the button's own press area would follow the window's chain.
            Component.onCompleted: pressArea.activeFocusOnTab = false
                Layout.fillWidth: true
                label: screen.model.panel.button; icon: "sync"
                onTapped: screen.model.applyNow()
            }
        }
    }
    Component {
        id: servicesCaptionRow
        SectionHeader { title: "СЕРВИСЫ"; color: Theme.cyan }
    }
    Component {
        id: searchRow
        VornTextField {
            id: field
            objectName: "serviceSearch"
            placeholderText: "Поиск сервиса"
            inputMethodHints: Qt.ImhNoPredictiveText
            activeFocusOnTab: false
            // A row made again, after a long scroll, shows what was typed.
            Component.onCompleted: text = screen.model.search
            onTextChanged: screen.model.search = text
            function tabStops() { return [field] }
        }
    }
    Component {
        id: nothingFoundRow
        PlainText { text: "Ничего не найдено."; textStyle: Theme.bodyMedium }
    }
    Component {
        id: sitesCaptionRow
        SectionHeader { title: "МОИ САЙТЫ"; color: Theme.green }
    }
    Component {
        id: addSiteRow
        VornCtaButton {
            id: addSite
            objectName: "addSiteButton"
            activeFocusOnTab: false
            // The list leads Tab; the button's own press area would follow the window's chain.
            Component.onCompleted: pressArea.activeFocusOnTab = false
            label: "ДОБАВИТЬ САЙТ"; icon: "add_link"
            onTapped: siteDialog.open()
            function tabStops() { return [addSite.pressArea] }
        }
    }
    Component {
        id: programsCaptionRow
        SectionHeader { title: "МОИ ПРИЛОЖЕНИЯ"; color: Theme.purple }
    }
    Component {
        id: programsNoteRow
        PlainText {
            textStyle: Theme.bodyMedium
            text: "На Windows напрямую идут соединения выбранного файла .exe. Его вспомогательные программы с другим .exe, встроенный браузер (WebView2) и службы Windows остаются в VPN."
        }
    }
    Component {
        id: addProgramRow
        VornCtaButton {
            id: addProgram
            objectName: "addProgramButton"
            activeFocusOnTab: false
            // The list leads Tab; the button's own press area would follow the window's chain.
            Component.onCompleted: pressArea.activeFocusOnTab = false
            label: "ДОБАВИТЬ ПРИЛОЖЕНИЕ"; icon: "add"
            onTapped: screen.model.addProgram()
            function tabStops() { return [addProgram.pressArea] }
        }
    }
    Component {
        id: resetRow
        VornCtaButton {
            id: reset
            objectName: "resetButton"
            activeFocusOnTab: false
            // The list leads Tab; the button's own press area would follow the window's chain.
            Component.onCompleted: pressArea.activeFocusOnTab = false
            label: "СБРОСИТЬ ПО УМОЛЧАНИЮ"; icon: "restart_alt"; glowColor: Theme.dim
            gradient: Gradient { GradientStop { position: 0; color: "#3A4466" } GradientStop { position: 1; color: "#2A3050" } }
            onTapped: screen.model.resetToDefaults()
            function tabStops() { return [reset.pressArea] }
        }
    }
    Component {
        id: footnoteRow
        PlainText {
            textStyle: Theme.bodyMedium
            font.pixelSize: 12
            text: "Приложение в исключениях может всё равно заметить, что на устройстве включён VPN, — это зависит от самого приложения."
        }
    }

    SiteDialog { id: siteDialog; model: screen.model }
}
