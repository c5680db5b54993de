import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"
import QtQuick.Controls
import "../../widgets"

// The one-time VPN disclosure. Its texts come in the system's language; "Продолжить" answers
// true, "Отмена" and every other way of closing it answer false.
Item {
    id: dialog
    objectName: "vpnDisclosureDialog"
    property string title
    property string firstParagraph
    property string secondParagraph
    property string privacyLink
    property string privacyAddress
    // Opens the privacy page and says so when no browser takes it.
    property QtObject links
    property string declineLabel
    property string acceptLabel
    // What has the focus when the dialog opens.
    readonly property Item defaultControl: accept

    implicitWidth: 360
    implicitHeight: Math.min(content.implicitHeight, maxHeight)
    property real maxHeight: 520

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VornScrollBar {}

        ColumnLayout {
            id: content
            width: dialog.width
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 10
                Icon {
                    name: "vpn_lock"
                    size: 26
                    color: Theme.gold
                    Layout.alignment: Qt.AlignTop
                }
                PlainText {
                    objectName: "disclosureTitle"
                    Layout.fillWidth: true
                    text: dialog.title
                    textStyle: Theme.titleLarge
                    font.pixelSize: 18
                }
            }
            PlainText {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: dialog.firstParagraph
                textStyle: Theme.bodyMedium
            }
            PlainText {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: dialog.secondParagraph
                textStyle: Theme.bodyMedium
            }
            Item {
                objectName: "disclosurePrivacy"
                Layout.leftMargin: 20
                implicitWidth: privacyRow.implicitWidth
                implicitHeight: privacyRow.implicitHeight
                RowLayout {
                    id: privacyRow
                    anchors.fill: parent
                    spacing: 6
                    Icon { name: "shield"; size: 18; color: Theme.cyan }
                    Text {
                        text: dialog.privacyLink
                        textFormat: Text.PlainText
                        color: Theme.cyan
                        font.family: Theme.baloo2
                        font.pixelSize: 14
                        font.underline: true
                    }
                    Icon { name: "open_in_new"; size: 16; color: Theme.cyan }
                }
                // The privacy page opens with the system's handler; the dialog stays open.
                PressArea {
                    anchors.margins: -4
                    ringRadius: 6
                    onActivated: if (dialog.links) dialog.links.open(dialog.privacyAddress)
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                spacing: 4
                DialogButton {
                    objectName: "disclosureDecline"
                    label: dialog.declineLabel
                    tint: Theme.dim
                    onTapped: Dialogs.answer(false)
                }
                DialogButton {
                    id: accept
                    objectName: "disclosureAccept"
                    label: dialog.acceptLabel
                    tint: Theme.gold
                    onTapped: Dialogs.answer(true)
                }
            }
        }
    }

    component DialogButton: Item {
        property string label
        property color tint
        signal tapped()
        implicitWidth: caption.implicitWidth + 24
        implicitHeight: 40
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            id: caption
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            color: parent.tint
            font.family: Theme.lilitaOne
            font.weight: Theme.lilitaWeight
            font.pixelSize: 15
            font.letterSpacing: 0.8
        }
        PressArea {
            onActivated: parent.tapped()
        }
    }
}
