import QtQuick
import Veltrix.Shell

// The bottom of the screen stack: the gate model's choice. Screens that do not exist yet show
// the placeholder page under their name.
Loader {
    id: gate
    objectName: "rootGate"
    readonly property string screen: Gate.screen

    function urlFor(name) {
        if (name === "splash") return "qrc:/Veltrix/screens/startup/SplashScreen.qml"
        if (name === "home") return "qrc:/Veltrix/screens/home/HomeScreen.qml"
        if (name === "loginLink") return "qrc:/Veltrix/screens/login/LoginScreen.qml"
        if (name === "updateRequired") return "qrc:/Veltrix/screens/update/UpdateRequiredScreen.qml"
        if (name === "giftVpnStart" || name === "storePassStart")
            return "qrc:/Veltrix/screens/store_start/StoreStartRoute.qml"
        return "qrc:/Veltrix/screens/placeholder/PlaceholderPage.qml"
    }

    onScreenChanged: setSource(urlFor(screen), Object.assign({ screenName: screen }, Gate.screenProperties))
    Component.onCompleted: setSource(urlFor(screen), Object.assign({ screenName: screen }, Gate.screenProperties))
}
