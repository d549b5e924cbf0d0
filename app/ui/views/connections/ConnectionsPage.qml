import QtQuick
import Vesk

// The connections page as the shell shows it: the page body with a model of its own over the running core.
ConnectionsView {
    connections: ConnectionsModel {}
}
