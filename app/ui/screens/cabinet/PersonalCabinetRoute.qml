import QtQuick
import QtQuick.Controls
import Veltrix.Shell

// The personal cabinet as a pushed screen: its own model, made when it opens and gone with it;
// back pops it and its rows push the side screens.
Item {
    id: route
    objectName: "personalCabinetRoute"
    // The navigator closes this screen only while it is the one on top.
    readonly property bool isTopScreen: StackView.status === StackView.Active

    Loader {
        id: page
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/Veltrix/screens/cabinet/PersonalCabinetScreen.qml",
                                         { model: Cabinets.open(route) })
    }
    Connections {
        target: page.item
        function onBack() { if (route.isTopScreen) Navigator.pop() }
        // Its rows lead on to the side screens (settings, referral, history, devices).
        function onOpen(name) { Navigator.open(SideScreens.page, {"screenName": name, "options": {}}) }
    }
}
