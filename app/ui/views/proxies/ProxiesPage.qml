import QtQuick
import Vesk

// The proxies page as the shell shows it: the page body with models of its own over the client's state, and the
// route line strip over the remote configuration's lines.
ProxiesView {
    page: ProxiesPageModel {}
    nodeLines: NodeLineModel {}
}
