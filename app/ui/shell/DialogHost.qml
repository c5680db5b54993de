import QtQuick
import Veltrix.Shell
import "../theme"
import "../widgets"

// Shows the dialog service's current dialog. Closing it other than by its buttons answers false.
Item {
    id: host
    // The dialog is open, over the window.
    signal dialogOpened(Item dialog)

    ModalPopup {
        id: popup
        objectName: "dialogPopup"
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 320, 400)
        padding: 0
        background: Rectangle {
            color: Theme.surface
            radius: Theme.cardRadius
        }
        contentItem: Loader {
            id: loader
        }
        // Made afresh for every dialog, even when two in a row use the same one.
        onAboutToShow: loader.setSource(Dialogs.current, Dialogs.properties)
        onOpened: host.dialogOpened(loader.item)
        property bool closingForService: false
        // A close the service did not ask for (outside tap, Escape) is a "no".
        onClosed: {
            if (closingForService) {
                closingForService = false
                if (host.pending()) open()
            } else if (host.pending()) {
                Dialogs.dismiss()
            }
        }
    }

    function pending() {
        return Dialogs.current.toString().length > 0
    }

    Connections {
        target: Dialogs
        function onCurrentChanged() {
            if (popup.visible) {
                popup.closingForService = true
                popup.close()
            } else if (host.pending()) {
                popup.open()
            }
        }
    }
}
