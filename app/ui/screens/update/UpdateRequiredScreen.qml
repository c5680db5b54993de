import QtQuick
import QtQuick.Layouts
import Veltrix.Shell
import "../../theme"
import "../../widgets"
import QtQuick.Controls

// The blocking screen for a version that is no longer supported: no way back, only the download.
// It stays while the gate shows it, that is until the verdict changes.
AnimatedVornBackground {
    id: screen
    objectName: "updateRequiredScreen"
    // Given by the start-up gate.
    property string screenName

    Flickable {
        id: scroller
        objectName: "updateRequiredScroll"
        ScrollBar.vertical: VornScrollBar {}
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actions.visible ? actions.top : parent.bottom
        anchors.bottomMargin: 12
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 48, 520)
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - implicitHeight) / 2)
            spacing: 16

            Icon {
                objectName: "updateRequiredIcon"
                Layout.alignment: Qt.AlignHCenter
                name: "update"
                size: 88
                color: Theme.gold
            }
            PlainText {
                objectName: "updateRequiredTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: HomeStatus.requiredTitle
                textStyle: Theme.headlineMedium
            }
            PlainText {
                objectName: "updateRequiredText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: HomeStatus.requiredText
                textStyle: Theme.bodyLarge
                color: Theme.muted
            }
            Rectangle {
                objectName: "updateRequiredChangelog"
                visible: HomeStatus.requiredChangelog !== ""
                Layout.fillWidth: true
                implicitHeight: changelog.implicitHeight + 28
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.06)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
                PlainText {
                    id: changelog
                    objectName: "updateRequiredChangelogText"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    text: HomeStatus.requiredChangelog
                    textStyle: Theme.bodyMedium
                }
            }
        }
    }

    BottomActions {
        id: actions
        visible: HomeStatus.requiredHasLink
        VornCtaButton {
            objectName: "updateRequiredDownload"
            Layout.fillWidth: true
            label: "СКАЧАТЬ ОБНОВЛЕНИЕ"
            icon: "download"
            onTapped: HomeStatus.openRequiredUpdate()
        }
    }
}
