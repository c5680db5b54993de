import QtQuick
import QtQuick.Window
import Veltrix.Shell

// The neon background behind the main screens: a violet-to-night gradient with three soft blobs
// drifting on an 18 s loop. The blobs are radial gradients that fade out like a wide blur, drawn
// once; a real blur of that size every frame would cost far more than the screen it decorates.
Item {
    id: root
    default property alias content: contentLayer.data
    property real t: 0
    readonly property int loopMs: 18000
    property int stepMs: 1000
    property real startedAt: Date.now()

    // Gradient and blobs are drawn into a quarter-size layer and stretched: they are soft enough
    // that nobody sees the difference, and each step then fills a sixteenth of the pixels.
    Item {
        id: backdrop
        anchors.fill: parent
        layer.enabled: true
        layer.smooth: true
        layer.textureSize: Qt.size(Math.max(1, Math.ceil(width / 4)), Math.max(1, Math.ceil(height / 4)))

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Theme.deepViolet }
                GradientStop { position: 1.0; color: Theme.background }
            }
        }

        Repeater {
            model: [
                { tint: Theme.gold, opacity: 0.22, phase: 0.0, radius: 220 },
                { tint: Theme.pink, opacity: 0.18, phase: 0.33, radius: 260 },
                { tint: Theme.cyan, opacity: 0.20, phase: 0.66, radius: 200 }
            ]
            delegate: Item {
                id: blob
                required property var modelData
                readonly property real angle: (modelData.phase + root.t) * 2 * Math.PI
                // A blur of sigma 80 spreads the circle by about two sigmas beyond its edge.
                readonly property real reach: modelData.radius + 160
                width: reach * 2
                height: reach * 2
                x: (0.5 + 0.35 * Math.sin(angle)) * root.width - reach
                y: (0.4 + 0.3 * Math.cos(0.8 * angle)) * root.height - reach
                opacity: modelData.opacity
                Canvas {
                    anchors.fill: parent
                    renderStrategy: Canvas.Cooperative
                    onPaint: {
                        const g = getContext("2d")
                        const c = width / 2
                        const edge = blob.modelData.radius / blob.reach
                        const tint = blob.modelData.tint
                        const fill = g.createRadialGradient(c, c, 0, c, c, c)
                        fill.addColorStop(0, tint)
                        fill.addColorStop(Math.max(0, edge - 0.35), tint)
                        fill.addColorStop(edge, Qt.rgba(tint.r, tint.g, tint.b, 0.5))
                        fill.addColorStop(1, Qt.rgba(tint.r, tint.g, tint.b, 0))
                        g.fillStyle = fill
                        g.fillRect(0, 0, width, height)
                    }
                }
            }
        }
    }

    // The blobs are soft and drift slowly, so they move in steps: every step redraws the window,
    // about 12 ms of CPU under a software renderer, and at 60 frames a second the background
    // alone would keep most of a core busy. The phase follows the clock, so the loop stays 18 s
    // whatever the timer's jitter.
    Timer {
        interval: root.stepMs
        repeat: true
        running: Motion.running && root.visible && root.Window.visibility !== Window.Minimized
                 && root.Window.visibility !== Window.Hidden
        onTriggered: root.t = ((Date.now() - root.startedAt) % root.loopMs) / root.loopMs
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
