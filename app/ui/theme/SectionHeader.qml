import QtQuick

// A section's caption: small, black-weight, widely spaced letters, slightly indented.
Item {
    property string title
    property color color: Theme.muted

    implicitWidth: caption.implicitWidth + 4
    implicitHeight: caption.implicitHeight + 8

    Text {
        id: caption
        x: 4
        text: parent.title
        textFormat: Text.PlainText
        color: parent.color
        font.family: Theme.baloo2
        font.pixelSize: 11
        font.weight: 900
        font.letterSpacing: 1.6
    }
}
