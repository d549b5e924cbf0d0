import QtQuick
import Vesk

// The proxy-chain page as the shell shows it: the page with models of its own over the client's state.
ProxyChainView {
    chain: ProxyChainPageModel {}
    banner: ProxyChainIssueBannerModel { tappable: false }
}
