import QtQuick
import Vesk

// The DNS query page as the shell shows it: the page with a model of its own that asks the running core.
DnsQueryView {
    dns: DnsQueryModel {}
}
