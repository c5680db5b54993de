import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// A rounded surface whose border carries an accent; its children stack in a column.
Rectangle {
    id: card
    default property alias content: column.data
    property color accent: Theme.dim
    property real padding: 16
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * padding
    radius: 16
    color: Theme.surface
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.55)
    border.width: 1
    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 8
    }
}
