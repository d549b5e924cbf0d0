import QtQuick
import QtQuick.Controls

// The same bar with the platform's visibility: shown while the list scrolls, fading when it rests.
CommonScrollBar {
    policy: ScrollBar.AsNeeded
    background: null
}
