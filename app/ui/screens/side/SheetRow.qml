import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// One line of a sheet: the label on the left, the value in bold on the right.
RowLayout {
    property string label
    property string value
    property color valueColor: Theme.white
    Layout.fillWidth: true
    spacing: 12
    // An emoji in the label may claim a huge natural width: the label takes what is left.
    PlainText { Layout.fillWidth: true; Layout.preferredWidth: 1; text: parent.label; color: Theme.muted }
    // The value never gives way: a long label wraps instead.
    PlainText { Layout.minimumWidth: implicitWidth; text: parent.value; font.weight: 800; color: parent.valueColor; wrapMode: Text.NoWrap }
}
