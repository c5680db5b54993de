import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"

// A tappable card: icon, title, optional subtitle, chevron.
PanelCard {
    id: row
    property string icon
    property string title
    property string subtitle
    signal tapped()

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon { name: row.icon; color: row.accent }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainText { Layout.fillWidth: true; text: row.title; textStyle: Theme.bodyLarge; maximumLineCount: 2; elide: Text.ElideRight }
            PlainText { Layout.fillWidth: true; visible: row.subtitle !== ""; text: row.subtitle; textStyle: Theme.bodyMedium }
        }
        Icon { name: "chevron_right"; color: Theme.dim }
    }
    TapHandler { onTapped: row.tapped() }
}
