#pragma once

#include "account/features/support/chat_identity.h"
#include "runtime/json.h"

#include <QString>

#include <optional>

namespace vesk::account {

// The localised texts the chat pages show while the service loads.
struct ChatPageTexts {
    QString title;
    QString loading;
    QString loadFailed;
    QString loadTimeout;
    // The texts of the current language.
    static ChatPageTexts current();
};

// A text as the body of a single- or double-quoted JavaScript string: backslashes and quotes escaped, and "<",
// ">" and line breaks written as escapes so that the text can neither end the string nor the script element.
QString jsString(const QString &text);
// A text for an HTML attribute value or element content.
QString htmlText(const QString &text);

// Asks the Crisp chat to show and open: every 800 ms, once more after 20 s, and at every change of the document,
// whose Crisp frame it stretches over the whole view.
QString crispOpeningScript();

// The page the chat panel loads for Chatwoot: the service's SDK from the base URL, started with the website token,
// the chat opened and the identity set once the service is ready.
QString chatwootPageHtml(const QString &baseUrl, const QString &websiteToken,
                         const std::optional<ChatIdentity> &identity, const ChatPageTexts &texts);
// The page the chat panel loads for Salesmartly: the service's script, without its floating icon, the login
// information pushed and the chat opened once the service is ready; its frame stretched over the whole view.
QString salesmartlyPanelPageHtml(const QString &scriptUrl, const std::optional<Json> &loginInfo,
                                 const ChatPageTexts &texts);
// The page the browser shows for Salesmartly when the client has no web view.
QString salesmartlyBrowserPageHtml(const QString &scriptUrl, const ChatPageTexts &texts);

// Run in a kept-alive chat view when it is shown again: the login information pushed again and the chat opened.
QString salesmartlyReopenScript(const std::optional<Json> &loginInfo);

} // namespace vesk::account
