import QtQuick
import QtQuick.Layouts
import Veltrix.Shell

// A screen's actions along the window's bottom edge, stacked in a column. While a snack bar shows
// they rise above it, so a message never hides the action it asks for. Its parent is the screen,
// whose bottom is the window's.
ColumnLayout {
    id: actions
    property real margin: 24
    // Above the snack bar with the column's own gap to it.
    readonly property real clearance: SnackBarClearance.height > 0 ? SnackBarClearance.height + spacing : 0
    property real lift: Math.max(margin, clearance)

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.leftMargin: margin
    anchors.rightMargin: margin
    anchors.bottomMargin: lift
    spacing: 12

    Behavior on lift {
        enabled: Motion.running
        NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
    }
}
