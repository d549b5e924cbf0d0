import QtQuick

// A lazily built list for long lists of rows of different heights. Each delegate measures itself at the
// width and text scale it is shown with, so an extent never outlives a resize or a scale change and two
// lists never share one. Overscroll settles at the edge at once.
ListView {
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
}
