import QtQuick

// A screen whose named items lie in the window, hidden, and inside or beyond its list's view.
Item {
    objectName: "namedItems"
    Rectangle { objectName: "inWindow"; x: 10; y: 20; width: 40; height: 30 }
    Rectangle { objectName: "hidden"; visible: false; x: 10; y: 60; width: 40; height: 30 }
    Flickable {
        objectName: "list"
        y: 100
        width: 200
        height: 100
        clip: true
        contentHeight: 1000
        Rectangle { objectName: "inView"; y: 50; width: 200; height: 20 }
        Rectangle { objectName: "belowView"; y: 150; width: 200; height: 20 }
    }
}
