import QtQuick
import Vesk

// The logs page as the shell shows it: the page body with a model of its own over the in-app log.
LogsView {
    logs: LogsModel {}
}
