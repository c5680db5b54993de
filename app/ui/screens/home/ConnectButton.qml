import QtQuick
import QtQuick.Window
import Veltrix.Shell
import "../../theme"

// The big round connect control: disc, centre mark, pulsing rings and the caption pill. It only
// shows what its model decides and hands taps on while they are allowed.
Item {
    id: root
    objectName: "connectButton"
    property string status: "disconnected"
    property string caption
    property string centre: "bolt"
    property string disc: "idle"
    property bool breathes: false
    property bool tappable: true
    property string ringColour: "purple"
    signal tapped()

    readonly property color ringTint: Theme[ringColour] !== undefined ? Theme[ringColour] : Theme.dim
    readonly property bool connectedLook: disc === "connected"

    width: 260
    height: 260

    Accessible.role: Accessible.Button
    Accessible.name: caption

    // The pulse moves in eight steps a second of its own clock rather than on every frame: each
    // frame repaints the pulse's region on the CPU, and a frame-rate animation that runs for ever
    // kept a core busy. The phases follow the wall clock, so the 2.2 s pulse and the 3.2 s breath
    // keep their periods whatever the timer's jitter.
    readonly property int stepMs: 125
    readonly property int pulseMs: 2200
    readonly property int breathMs: 3200
    property real startedAt: Date.now()
    property real v: 0
    property real breath: 1.0
    function step() {
        const now = Date.now() - startedAt
        v = (now % pulseMs) / pulseMs
        if (!breathes) {
            breath = 1.0
            return
        }
        // Out and back, ease-in-out each way.
        const half = (now % breathMs) / (breathMs / 2)
        const x = half < 1 ? half : 2 - half
        const eased = x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2
        breath = 1.0 + 0.03 * eased
    }
    onBreathesChanged: step()
    Timer {
        interval: root.stepMs
        repeat: true
        running: Motion.running && root.visible && root.Window.visibility !== Window.Minimized
                 && root.Window.visibility !== Window.Hidden
        onTriggered: root.step()
        // Frozen motion shows the pulse's first frame, as a still for screenshots.
        onRunningChanged: if (!running) {
            root.v = 0
            root.breath = 1.0
        }
    }

    // Two rings half a period apart grow from the disc's edge and fade.
    Item {
        id: rings
        anchors.fill: parent
        Repeater {
            model: 2
            delegate: Rectangle {
                required property int index
                readonly property real t: (root.v + index / 2) % 1
                anchors.centerIn: parent
                width: 220 + 80 * t
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: Qt.rgba(root.ringTint.r, root.ringTint.g, root.ringTint.b, 0.7)
                opacity: (1 - t) * 0.5
            }
        }
    }

    Item {
        id: body
        anchors.fill: parent
        scale: root.breath
        // While it breathes, each step only scales one picture of the disc instead of painting
        // its glow, gradient and caption again.
        layer.enabled: root.breathes && Motion.running
        layer.smooth: true

        // The glow: soft rings stand in for a blurred shadow.
        Repeater {
            model: 6
            delegate: Rectangle {
                required property int index
                anchors.centerIn: parent
                width: 220 + (index + 1) * 6
                height: width
                radius: width / 2
                color: root.connectedLook ? Theme.green : Theme.gold
                opacity: 0.07 * (1 - index / 6)
            }
        }

        Rectangle {
            id: discShape
            objectName: "connectDisc"
            anchors.centerIn: parent
            width: 220
            height: 220
            radius: 110
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: root.connectedLook ? Theme.green : Theme.gold }
                GradientStop { position: 1.0; color: root.connectedLook ? Theme.cyan : Theme.orange }
            }
        }

        Icon {
            objectName: "connectCentreIcon"
            anchors.centerIn: discShape
            anchors.verticalCenterOffset: -14
            visible: root.centre !== "spinner"
            name: root.centre === "check" ? "check" : "bolt"
            size: 120
            color: Theme.white
        }

        // The spinner: a 64 px arc with a stroke of 6.
        Canvas {
            objectName: "connectSpinner"
            visible: root.centre === "spinner"
            anchors.centerIn: discShape
            anchors.verticalCenterOffset: -14
            width: 64
            height: 64
            RotationAnimation on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: root.centre === "spinner" && Motion.running
            }
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 6
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(32, 32, 29, 0, Math.PI * 1.5)
                ctx.stroke()
            }
        }

        Rectangle {
            id: pill
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: discShape.bottom
            anchors.bottomMargin: 26
            width: Math.min(captionText.implicitWidth, 210) + 24
            height: 32
            radius: 16
            color: Qt.rgba(0.04, 0.05, 0.16, 0.72)
            Text {
                id: captionText
                objectName: "connectCaption"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, 210)
                text: root.caption
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.lilitaOne
                font.weight: Theme.lilitaWeight
                font.pixelSize: 16
                font.letterSpacing: 0.8
                wrapMode: Text.NoWrap
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    // The disc alone takes presses.
    Item {
        anchors.centerIn: parent
        width: 220
        height: 220
        PressArea {
            id: press
            objectName: "connectPress"
            enabled: root.tappable
            ringRadius: 110
            // Beyond the glow: on the connected disc's cyan edge a ring at the edge would not show.
            ringGap: 9
            onActivated: root.tapped()
        }
    }
}
