import QtQuick
import Vesk

// The per-app routing page as the shell shows it: the page with a model of its own over the client's settings.
AppRoutingView {
    routing: AppRoutingModel {}
}
