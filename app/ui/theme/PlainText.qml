import QtQuick

// Text that never renders markup: backend strings and user input show as they are.
Text {
    property var textStyle: Theme.bodyLarge

    textFormat: Text.PlainText
    color: textStyle.color
    font.family: textStyle.family
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.spacing
    wrapMode: Text.Wrap
}
