pragma Singleton
import QtQuick

// How high up from the window's bottom the snack bar reaches, its margin included; 0 while none
// shows. The snack bar sets it; a screen's bottom actions keep above it.
QtObject {
    property real height: 0
}
