import QtQuick
import QtQuick.Templates as T
import "qrc:/Veltrix/theme"

// The text field of every screen: the body type inset from a rounded frame that turns gold while
// the field has the focus; the hint in the same type, dimmed.
T.TextField {
    id: control
    property var textStyle: Theme.bodyLarge

    implicitWidth: 240
    implicitHeight: 52
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    verticalAlignment: TextInput.AlignVCenter

    color: textStyle.color
    font.family: textStyle.family
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.spacing
    placeholderTextColor: Theme.dim
    selectionColor: Theme.cyan
    selectedTextColor: Theme.background

    Text {
        objectName: "fieldHint"
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        horizontalAlignment: control.effectiveHorizontalAlignment
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        // A centred hint gives way to the cursor, which would stand in its middle.
        visible: !control.length && !control.preeditText
                 && (!control.activeFocus || control.horizontalAlignment !== TextInput.AlignHCenter)
    }

    background: Rectangle {
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: control.activeFocus ? Theme.gold : Qt.rgba(1, 1, 1, 0.18)
    }
}
