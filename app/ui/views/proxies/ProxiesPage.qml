import QtQuick
import Vesk

// The proxies page as the shell shows it: the page body with a model of its own over the client's state.
ProxiesView {
    page: ProxiesPageModel {}
}
