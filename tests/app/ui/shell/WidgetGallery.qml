import QtQuick
import QtQuick.Layouts
import "qrc:/Veltrix/theme"
import "qrc:/Veltrix/widgets"

// The shared controls in each of their states, for the screenshots.
AnimatedVornBackground {
    id: gallery
    property bool galleryOn: false

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        SectionHeader { title: "ПЕРЕКЛЮЧАТЕЛИ"; color: Theme.cyan }
        GridLayout {
            columns: 2
            columnSpacing: 12
            rowSpacing: 0
            PlainText { text: "Нажимается"; Layout.fillWidth: true }
            VornSwitch { objectName: "gallerySwitch"; value: gallery.galleryOn; onSwitched: (on) => gallery.galleryOn = on }
            PlainText { text: "Включён"; Layout.fillWidth: true }
            VornSwitch { value: true }
            PlainText { text: "Выключен"; Layout.fillWidth: true }
            VornSwitch { value: false }
            PlainText { text: "Недоступен, включён"; Layout.fillWidth: true }
            VornSwitch { objectName: "galleryDisabledSwitch"; value: true; enabled: false }
            PlainText { text: "Недоступен, выключен"; Layout.fillWidth: true }
            VornSwitch { value: false; enabled: false }
        }

        SectionHeader { title: "ПОЛЯ"; color: Theme.cyan }
        VornTextField { Layout.fillWidth: true; placeholderText: "Поиск сервиса" }
        VornTextField { Layout.fillWidth: true; text: "ёжик.рф — Щит" }

        SectionHeader { title: "ПРОГРЕСС"; color: Theme.cyan }
        Repeater {
            model: [0, 0.6, 1]
            RowLayout {
                required property real modelData
                Layout.fillWidth: true
                spacing: 12
                VornProgressBar { Layout.fillWidth: true; value: modelData }
                PlainText { text: Math.round(modelData * 100) + " %"; textStyle: Theme.bodyMedium; Layout.preferredWidth: 48 }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
