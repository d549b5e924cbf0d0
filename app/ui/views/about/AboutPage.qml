import QtQuick
import Vesk

// The about page as the shell shows it: the page with a model of its own over the client's state.
AboutView {
    about: AboutModel {}
}
