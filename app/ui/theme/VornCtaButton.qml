import QtQuick
import Veltrix.Shell

// The full-width call-to-action button: a gold-to-orange box with a soft glow, an optional icon
// and a one-line label that shrinks to fit. Disabled, it is half transparent, glows not and
// ignores taps.
Item {
    id: root
    // What takes the keyboard's focus, for a list that leads Tab itself.
    readonly property Item pressArea: keyArea
    property string label
    property string icon
    property bool emphasised: false
    property real verticalPadding: 16
    property color glowColor: Theme.gold
    property Gradient gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: Theme.gold }
        GradientStop { position: 1.0; color: Theme.orange }
    }
    signal tapped()

    readonly property real cornerRadius: emphasised ? 16 : 18
    readonly property real glowOpacity: emphasised ? 0.55 : 0.40
    readonly property int glowReach: emphasised ? 13 : 12

    implicitWidth: 320
    implicitHeight: content.implicitHeight + 2 * verticalPadding
    opacity: enabled ? 1.0 : 0.5

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabled) activate()

    function activate() {
        Sound.playButtonTap()
        root.tapped()
    }

    // The glow: rings that fade outward stand in for a blurred shadow, so it draws the same on
    // every renderer, the software one included.
    Repeater {
        model: root.enabled ? 6 : 0
        delegate: Rectangle {
            required property int index
            readonly property real spread: (index + 1) * root.glowReach / 6
            x: -spread
            y: -spread + 4
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.cornerRadius + spread
            color: root.glowColor
            opacity: root.glowOpacity / 6 * (1 - index / 6)
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: root.cornerRadius
        gradient: root.gradient
        clip: true

        Rectangle {
            id: shimmer
            visible: root.emphasised && root.enabled
            width: parent.width * 0.25
            height: parent.height * 3
            y: -parent.height
            rotation: 0.4 * 180 / Math.PI
            opacity: 0.35
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.5; color: "white" }
                GradientStop { position: 1.0; color: "transparent" }
            }
            NumberAnimation on x {
                from: -shimmer.width * 2
                to: box.width + shimmer.width
                duration: 2400
                loops: Animation.Infinite
                running: root.emphasised && root.enabled && Motion.running
            }
        }
    }

    SequentialAnimation on scale {
        id: breathing
        running: root.emphasised && root.enabled && Motion.running
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.025; duration: 1800; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.025; to: 1.0; duration: 1800; easing.type: Easing.InOutQuad }
    }

    Row {
        id: content
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        spacing: 8
        Icon {
            id: glyph
            visible: root.icon.length > 0
            name: root.icon
            size: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: caption
            objectName: "ctaLabel"
            text: root.label
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.lilitaOne
            font.weight: 800
            font.pixelSize: root.emphasised ? 16 : 18
            font.letterSpacing: root.emphasised ? 1.2 : 1.0
            elide: Text.ElideNone
            wrapMode: Text.NoWrap
            fontSizeMode: Text.HorizontalFit
            verticalAlignment: Text.AlignVCenter
            minimumPixelSize: 10
            width: Math.min(implicitWidth, root.width - 32 - (glyph.visible ? glyph.width + 8 : 0))
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    PressArea {
        id: keyArea
        ringRadius: root.cornerRadius
        onActivated: root.activate()
    }
}
