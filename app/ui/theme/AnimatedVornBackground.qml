import QtQuick
import QtQuick.Window
import Veltrix.Shell

// The neon background behind the main screens: a violet-to-night gradient with three soft blobs
// drifting on an 18 s loop. The blobs are radial gradients that fade out like a wide blur; a real
// blur of that size every frame would cost far more than the screen it decorates.
Item {
    id: root
    default property alias content: contentLayer.data
    property real t: 0
    readonly property int loopMs: 18000
    property int stepMs: 1000
    property real startedAt: Date.now()

    readonly property var blobs: [
        { tint: Theme.gold, opacity: 0.22, phase: 0.0, radius: 220 },
        { tint: Theme.pink, opacity: 0.18, phase: 0.33, radius: 260 },
        { tint: Theme.cyan, opacity: 0.20, phase: 0.66, radius: 200 }
    ]

    // Painted at a quarter of the size and stretched: it is soft enough that nobody sees the
    // difference, and each step then fills a sixteenth of the pixels. A plain picture, not a
    // layer: the software renderer marks a layer changed in every frame, so anything moving in
    // front of it (the connect button's pulse) would repaint the whole window each time.
    Canvas {
        id: backdrop
        readonly property real shrink: 4
        width: Math.max(1, Math.ceil(root.width / shrink))
        height: Math.max(1, Math.ceil(root.height / shrink))
        scale: shrink
        transformOrigin: Item.TopLeft
        smooth: true
        // Painted where it is asked for: a cooperative paint is handed over in an event, and a
        // screen closed before that event arrives leaks what it carried.
        renderStrategy: Canvas.Immediate
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const g = getContext("2d")
            const sky = g.createLinearGradient(0, 0, 0, height)
            sky.addColorStop(0, Theme.deepViolet)
            sky.addColorStop(1, Theme.background)
            g.globalAlpha = 1
            g.fillStyle = sky
            g.fillRect(0, 0, width, height)
            for (const blob of root.blobs) {
                const angle = (blob.phase + root.t) * 2 * Math.PI
                // A blur of sigma 80 spreads the circle by about two sigmas beyond its edge.
                const reach = (blob.radius + 160) / shrink
                const x = (0.5 + 0.35 * Math.sin(angle)) * width
                const y = (0.4 + 0.3 * Math.cos(0.8 * angle)) * height
                const edge = blob.radius / (blob.radius + 160)
                const tint = blob.tint
                const fill = g.createRadialGradient(x, y, 0, x, y, reach)
                fill.addColorStop(0, tint)
                fill.addColorStop(Math.max(0, edge - 0.35), tint)
                fill.addColorStop(edge, Qt.rgba(tint.r, tint.g, tint.b, 0.5))
                fill.addColorStop(1, Qt.rgba(tint.r, tint.g, tint.b, 0))
                g.globalAlpha = blob.opacity
                g.fillStyle = fill
                g.fillRect(x - reach, y - reach, 2 * reach, 2 * reach)
            }
        }
    }

    // The blobs are soft and drift slowly, so they move in steps: every step repaints the window
    // under a software renderer, and at 60 frames a second the background alone would keep most
    // of a core busy. The phase follows the clock, so the loop stays 18 s whatever the timer's
    // jitter.
    Timer {
        interval: root.stepMs
        repeat: true
        running: Motion.running && root.visible && root.Window.visibility !== Window.Minimized
                 && root.Window.visibility !== Window.Hidden
        onTriggered: {
            root.t = ((Date.now() - root.startedAt) % root.loopMs) / root.loopMs
            backdrop.requestPaint()
        }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
