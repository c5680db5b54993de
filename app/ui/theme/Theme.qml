pragma Singleton
import QtQuick

// The one dark theme: the palette words, the two font roles and the type scale.
QtObject {
    // Palette.
    readonly property color background: "#0A0E2A"
    readonly property color deepViolet: "#2A1A4A"
    readonly property color surface: "#232A4A"
    readonly property color gold: "#FFC907"
    readonly property color orange: "#FFA500"
    readonly property color cyan: "#00E0FF"
    readonly property color green: "#00D66F"
    readonly property color amber: "#FFB800"
    readonly property color red: "#FF3A5F"
    readonly property color crimson: "#E61E50"
    readonly property color pink: "#FF3A8A"
    readonly property color purple: "#8A2BE2"
    readonly property color muted: "#B8BFD4"
    readonly property color dim: "#6E7498"
    readonly property color white: "#FFFFFF"

    readonly property color primary: gold
    readonly property color secondary: cyan
    readonly property color error: red

    // Font roles. Neither named face has Cyrillic glyphs, so each role is played by a close
    // substitute that has: a rounded body face and a heavy display face.
    readonly property string baloo2: "Nunito"
    readonly property string lilitaOne: "Rubik"
    readonly property int lilitaWeight: 800
    readonly property string icons: "Material Icons"

    readonly property int cardRadius: 20

    // Type scale: family, pixel size, weight, letter spacing, colour.
    readonly property var displayLarge: ({ family: lilitaOne, size: 64, weight: lilitaWeight, spacing: 1.2, color: white })
    readonly property var displayMedium: ({ family: lilitaOne, size: 44, weight: lilitaWeight, spacing: 1.0, color: white })
    readonly property var headlineMedium: ({ family: lilitaOne, size: 28, weight: lilitaWeight, spacing: 0, color: white })
    readonly property var labelLarge: ({ family: lilitaOne, size: 18, weight: lilitaWeight, spacing: 0.8, color: white })
    readonly property var titleLarge: ({ family: baloo2, size: 20, weight: 800, spacing: 0, color: white })
    readonly property var bodyLarge: ({ family: baloo2, size: 16, weight: 600, spacing: 0, color: white })
    readonly property var bodyMedium: ({ family: baloo2, size: 14, weight: 500, spacing: 0, color: muted })

    // The page transition's parts.
    readonly property int transitionDuration: 300
    readonly property real slideFraction: 0.08
}
