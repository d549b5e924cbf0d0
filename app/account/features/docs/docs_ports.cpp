#include "account/features/docs/docs_ports.h"

#include <utility>

namespace vesk::account {

namespace {

DocsPorts &installedPorts()
{
    static DocsPorts ports;
    return ports;
}

} // namespace

void setDocsPorts(DocsPorts ports)
{
    installedPorts() = std::move(ports);
}

const DocsPorts &docsPorts()
{
    return installedPorts();
}

bool articleWebViewInstalled()
{
    const auto &probe = docsPorts().webViewInstalled;
    try {
        return probe && probe();
    } catch (...) {
        // A probe that fails means no web view: the fragment renderer always works.
        return false;
    }
}

} // namespace vesk::account
