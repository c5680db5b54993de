import QtQuick
import Veltrix.Shell

// One side screen on the stack: its view model comes from SideScreens and lives as long as this
// page; the screen's back and onward taps go through the navigator.
Item {
    id: page
    objectName: "sidePage"
    property string screenName
    property var options: ({})
    property QtObject model: null
    readonly property var screens: ({
        "settings": ["../settings/SettingsScreen.qml", {}],
        "cabinet": ["../cabinet/PersonalCabinetScreen.qml", {}],
        "devices": ["../devices/ProfileListScreen.qml", {"title": "Мои устройства"}],
        "history": ["../devices/ProfileListScreen.qml", {"title": "История подписки", "history": true}],
        "notifications": ["../notifications/NotificationSettingsScreen.qml", {}],
        "exceptions": ["../exceptions/VpnExceptionsScreen.qml", {}],
        "referral": ["../referral/ReferralScreen.qml", {}],
        "guide": ["../referral/ReferralGuideScreen.qml", {"assetsBase": "qrc:/"}]
    })

    function push(name, passed) {
        Navigator.open(SideScreens.page, {"screenName": name, "options": passed || {}})
    }

    Loader {
        id: loader
        anchors.fill: parent
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        // A screen with a result pops with it.
        function onBack() { Navigator.pop(loader.item.result) }
        function onOpen(name) { page.push(name) }
        function onOpenExceptions() { page.push("exceptions") }
        function onOpenGuide() { page.push("guide", {"programLive": page.model.programLive}) }
    }

    Component.onCompleted: {
        const entry = screens[screenName]
        model = SideScreens.open(page, screenName, options)
        if (!entry || !model) {
            console.warn("no side screen", screenName)
            return
        }
        const properties = Object.assign({"model": model}, entry[1])
        loader.setSource(entry[0], properties)
    }
}
