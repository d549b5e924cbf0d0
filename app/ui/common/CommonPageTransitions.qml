import QtQuick

// Page transitions of the client's navigator (a StackView, set as `view`). Mobile layouts use the
// sliding route: the new page comes in from the right while the page below moves a third of its width
// to the left. Wider layouts use the desktop route: pages fade, 200 ms when going back.
QtObject {
    id: transitions

    property Item view: null
    property int slideDuration: 300
    property int fadeDuration: 250
    readonly property int desktopReverseDuration: 200
    readonly property real width: view ? view.width : 0

    property Transition slidePushEnter: Transition {
        XAnimator { from: transitions.width; to: 0; duration: transitions.slideDuration; easing.type: Easing.OutCubic }
    }
    property Transition slidePushExit: Transition {
        XAnimator { from: 0; to: -transitions.width / 3; duration: transitions.slideDuration; easing.type: Easing.OutCubic }
    }
    property Transition slidePopEnter: Transition {
        XAnimator { from: -transitions.width / 3; to: 0; duration: transitions.slideDuration; easing.type: Easing.InCubic }
    }
    property Transition slidePopExit: Transition {
        XAnimator { from: 0; to: transitions.width; duration: transitions.slideDuration; easing.type: Easing.InCubic }
    }

    property Transition fadePushEnter: Transition {
        OpacityAnimator { from: 0; to: 1; duration: transitions.fadeDuration }
    }
    property Transition fadePushExit: Transition {
        OpacityAnimator { from: 1; to: 1; duration: transitions.fadeDuration }
    }
    property Transition fadePopEnter: Transition {
        OpacityAnimator { from: 1; to: 1; duration: transitions.desktopReverseDuration }
    }
    property Transition fadePopExit: Transition {
        OpacityAnimator { from: 1; to: 0; duration: transitions.desktopReverseDuration }
    }
}
