#pragma once

#include <functional>

namespace vesk::account {

// What the article page reaches above this layer; the start-up installs it.
struct DocsPorts {
    // Whether the embedded web view can be used; the article shows the rich-text fragment when it cannot.
    std::function<bool()> webViewInstalled;
};
void setDocsPorts(DocsPorts ports);
const DocsPorts &docsPorts();

// The installed probe's answer; false when none is installed or it throws.
bool articleWebViewInstalled();

} // namespace vesk::account
