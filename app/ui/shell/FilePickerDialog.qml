import QtQuick
import QtQuick.Dialogs

// The toolkit's file-open dialog for one existing file: `finished` carries the chosen file's URL,
// or an empty text when the dialog was cancelled.
FileDialog {
    signal finished(string file)
    fileMode: FileDialog.OpenFile
    onAccepted: finished(selectedFile.toString())
    onRejected: finished("")
}
