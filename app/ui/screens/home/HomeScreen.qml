import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"
import "../../widgets"

// The home screen: the tunnel's state and the one big connect button, over the neon background.
Item {
    id: screen
    objectName: "homeScreen"
    // Given by the start-up gate.
    property string screenName
    // Home opens on its one big button: Space or Enter connects at once.
    readonly property Item defaultControl: connectButton

    AnimatedVornBackground {
        anchors.fill: parent
    }

    // The survival watchdog: the window coming back from minimised or hidden is the user opening
    // the application again; a focus change is not.
    Connections {
        target: screen.Window.window
        function onVisibilityChanged(visibility) {
            Home.lifecycleChanged(visibility === Window.Minimized ? "paused"
                                  : visibility === Window.Hidden ? "hidden" : "resumed")
        }
    }

    // App bar: the bolt and title in the middle, the account status button as its action.
    Item {
        id: appBar
        z: 2
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * 64)
            spacing: 6
            Icon {
                name: "bolt"
                size: 26
                color: Theme.gold
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "homeTitle"
                text: "VXVPN"
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.lilitaOne
                font.weight: Theme.lilitaWeight
                font.pixelSize: 24
                font.letterSpacing: 1.2
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ProfileStatusButton {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // Starts below the bar and clips there: the bar stays transparent over the background, and
    // nothing scrolled up slides beneath its title.
    Flickable {
        id: scroller
        objectName: "homeScroll"
        T.ScrollBar.vertical: VornScrollBar {}
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            y: 8
            x: (scroller.width - width) / 2
            width: Math.min(scroller.width - 32, 680)
            spacing: 14

            FramedRow {
                objectName: "updateBanner"
                visible: HomeStatus.bannerVisible
                Layout.fillWidth: true
                tint: Theme.gold
                icon: "update"
                singleLine: false
                text: HomeStatus.bannerLatest
                detail: HomeStatus.bannerCurrent
                actionLabel: HomeStatus.bannerHasLink ? "ОБНОВИТЬ" : ""
                onAction: HomeStatus.openUpdate()
            }

            // The hint card above the button.
            Rectangle {
                objectName: "accessVsTunnelCard"
                visible: Home.hintVisible
                Layout.fillWidth: true
                implicitHeight: hintRow.implicitHeight + 28
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.06)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
                RowLayout {
                    id: hintRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    Icon {
                        name: Home.hintIcon === "gamepad" ? "sports_esports" : "shield"
                        size: 28
                        color: Theme.gold
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText {
                            objectName: "hintTitle"
                            Layout.fillWidth: true
                            text: Home.hintTitle
                            textStyle: Theme.titleLarge
                            font.pixelSize: 17
                        }
                        PlainText {
                            objectName: "hintText"
                            Layout.fillWidth: true
                            text: Home.hintText
                            textStyle: Theme.bodyMedium
                        }
                    }
                }
            }

            ConnectButton {
                id: connectButton
                Layout.alignment: Qt.AlignHCenter
                status: Home.buttonStatus
                caption: Home.caption
                centre: Home.buttonCentre
                disc: Home.buttonDisc
                breathes: Home.buttonBreathes
                tappable: Home.buttonTappable
                ringColour: Home.ringColour
                onTapped: Home.tapConnect()
            }

            FullVpnServerPicker {
                Layout.fillWidth: true
                scroller: scroller
                topInContent: column.y + y
            }

            PlainText {
                objectName: "homeStatusLine"
                visible: Home.statusLine.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Home.statusLine
                textStyle: Theme.bodyMedium
                font.pixelSize: 13
            }

            // The error banner.
            Rectangle {
                objectName: "homeErrorBanner"
                visible: Home.errorVisible
                Layout.fillWidth: true
                implicitHeight: errorColumn.implicitHeight + 28
                radius: 14
                color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.14)
                border.width: 1
                border.color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.6)
                ColumnLayout {
                    id: errorColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Icon {
                            name: "warning"
                            size: 22
                            color: Theme.red
                            Layout.alignment: Qt.AlignTop
                        }
                        PlainText {
                            objectName: "homeErrorText"
                            Layout.fillWidth: true
                            text: Home.errorMessage
                            textStyle: Theme.bodyLarge
                            font.pixelSize: 14
                        }
                    }
                    VornCtaButton {
                        objectName: "homeErrorAction"
                        visible: Home.errorActionLabel.length > 0
                        Layout.fillWidth: true
                        label: Home.errorActionLabel
                        onTapped: Home.runErrorAction()
                    }
                }
            }

            PlainText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Full VPN защищает весь интернет-трафик этого ПК."
                textStyle: Theme.bodyMedium
            }

            FramedRow {
                objectName: "subscriptionExpiryCard"
                visible: HomeStatus.expiryCardVisible
                Layout.fillWidth: true
                tint: Theme.cyan
                icon: "event"
                text: HomeStatus.expiryCardText
            }

            FramedRow {
                objectName: "subscriptionDaysCard"
                visible: HomeStatus.daysCardVisible
                Layout.fillWidth: true
                tint: Theme.green
                icon: "verified"
                text: HomeStatus.daysCardText
            }
        }
    }
}
