import QtQuick
import Vesk

// The logs section of the account shell ("/logs"): the log view in a page frame titled with the logs text. The
// tools open the same view as a sub-page that their own frame titles.
CommonScaffold {
    title: AppLocalizations.logs

    LogsPage {
        anchors.fill: parent
    }
}
