import QtQuick
import Veltrix.Shell

// The gate's content while a gift or store-pass link is pending: the start screen over a model
// made for the pending intent, gone with this item once the intent is cleared.
Item {
    id: route
    objectName: "storeStartRoute"
    // The gate's name for it: "giftVpnStart" or "storePassStart".
    property string screenName

    Loader {
        id: loader
        anchors.fill: parent
    }

    Component.onCompleted: {
        const model = SideScreens.open(route, screenName)
        if (!model) {
            console.warn("no start screen for", screenName)
            return
        }
        loader.setSource("StoreStartScreen.qml", {"model": model})
    }
}
