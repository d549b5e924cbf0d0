import QtQuick

// Builds its content the first time it is shown and, while `keep`, keeps it alive when it is shown no more (a tab
// left, a page scrolled out of a lazy view), so the content's state and scroll position survive until the holder
// itself goes. Without `keep` the content exists only while shown.
Loader {
    id: root

    property bool keep: true
    // Whether the holder shows this place now.
    property bool shown: false

    active: shown || (keep && item !== null)
}
