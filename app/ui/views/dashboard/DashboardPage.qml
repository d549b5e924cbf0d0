import QtQuick
import Vesk

// The real-time monitor as the shell shows it: the page with a model of its own over the client's state.
DashboardView {
    dashboard: DashboardModel {}
}
