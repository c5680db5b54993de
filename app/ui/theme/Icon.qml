import QtQuick

// A Material icon by its ligature name ("bolt", "close").
Text {
    property string name
    property int size: 24

    text: name
    textFormat: Text.PlainText
    font.family: Theme.icons
    font.pixelSize: size
    color: Theme.white
}
