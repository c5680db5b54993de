import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// A tappable card: icon, title, optional subtitle, chevron (or another trailing icon).
PanelCard {
    id: row
    property string icon
    property string title
    property string subtitle
    property string trailingIcon: "chevron_right"
    // One line of title that shrinks to fit a narrow row instead of breaking inside a word.
    property bool oneLine: false
    // A half-width row: tighter insets leave its one line room.
    property bool compact: false

    padding: compact ? 12 : 16
    signal tapped()

    RowLayout {
        Layout.fillWidth: true
        spacing: row.compact ? 6 : 12
        Icon { name: row.icon; color: row.accent }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainText {
                Layout.fillWidth: true
                text: row.title
                textStyle: Theme.bodyLarge
                maximumLineCount: row.oneLine ? 1 : 2
                wrapMode: row.oneLine ? Text.NoWrap : Text.Wrap
                fontSizeMode: row.oneLine ? Text.HorizontalFit : Text.FixedSize
                minimumPixelSize: 11
                elide: Text.ElideRight
            }
            PlainText { Layout.fillWidth: true; visible: row.subtitle !== ""; text: row.subtitle; textStyle: Theme.bodyMedium }
        }
        Icon { name: row.trailingIcon; color: Theme.dim; size: row.compact ? 20 : 24 }
    }
    // On the card itself, not in its column.
    PressArea { parent: row; ringRadius: 16; onActivated: row.tapped() }
}
