import QtQuick
import Veltrix.Shell

// The neon background behind the main screens: a violet-to-night gradient with three soft blobs
// drifting on an 18 s loop. The blobs are radial gradients that fade out like a wide blur, drawn
// once; a real blur of that size every frame would cost far more than the screen it decorates.
Item {
    id: root
    default property alias content: layer.data
    property real t: 0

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
            // The blur spreads the circle by about two sigmas beyond its edge.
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
                    const fill = g.createRadialGradient(c, c, 0, c, c, c)
                    fill.addColorStop(0, blob.modelData.tint)
                    fill.addColorStop(Math.max(0, edge - 0.35), blob.modelData.tint)
                    fill.addColorStop(edge, Qt.rgba(blob.modelData.tint.r, blob.modelData.tint.g, blob.modelData.tint.b, 0.5))
                    fill.addColorStop(1, Qt.rgba(blob.modelData.tint.r, blob.modelData.tint.g, blob.modelData.tint.b, 0))
                    g.fillStyle = fill
                    g.fillRect(0, 0, width, height)
                }
            }
        }
    }

    NumberAnimation on t {
        from: 0
        to: 1
        duration: 18000
        loops: Animation.Infinite
        running: Motion.running
    }

    Item {
        id: layer
        anchors.fill: parent
    }
}
