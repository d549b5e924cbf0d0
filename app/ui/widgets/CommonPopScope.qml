import QtQuick
import QtQuick.Controls

// Takes over back navigation of a page: a back request asks `onPop` (a function returning a bool or a
// promise of one); true pops the page from its StackView once, false keeps it.
Item {
    id: root

    property var popHandler: null
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function handleBackRequest(forced) {
        if (forced || typeof popHandler !== "function")
            return
        const decide = (allowed) => {
            // Closed by other means meanwhile: nothing to pop.
            if (allowed === true && root.StackView.view)
                root.StackView.view.pop()
        }
        const answer = popHandler()
        if (answer && typeof answer.then === "function")
            answer.then(decide)
        else
            decide(answer)
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
