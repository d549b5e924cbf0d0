/*
 * Builds the HTML pages and scripts that load a support chat, open it and pass the identity on.
 * pageFrame supplies the document with a loading element, which the page's script hides once the
 * service is ready. Texts are escaped for the place they land in, jsString inside script strings,
 * htmlText in markup and jsonForScript for whole JSON values, so the three are not
 * interchangeable.
 */
#include "account/features/support/chat_pages.h"

#include "common/app_localizations.h"

namespace vesk::account {

namespace {

// Makes every frame whose address contains one of the names fill the view; its parent too.
QString fillViewportFunction(const QString &test)
{
    // The result is JavaScript source that relies on the script around it to declare veskFilled.
    // The test is pasted in as an expression over src, which is already lower-cased, so its names
    // have to be lower case.
    const QString cover = QStringLiteral("position:fixed!important;top:0!important;left:0!important;"
                                         "width:100vw!important;height:100vh!important;z-index:99999!important;");
    return QStringLiteral("function veskFill(){var frames=document.querySelectorAll('iframe');"
                          "for(var i=0;i<frames.length;i++){var f=frames[i];"
                          "var src=(f.getAttribute('src')||'').toLowerCase();if(!(") +
           test + QStringLiteral("))continue;f.style.cssText+='") + cover +
           QStringLiteral("max-width:none!important;max-height:none!important;border:none!important;"
                          "border-radius:0!important;';var p=f.parentElement;if(p){p.style.cssText+='") +
           cover + QStringLiteral("';}veskFilled=true;}return veskFilled;}");
}

// Only the title and loading text are escaped; loadingId, head and body go in as they are. The
// loading element stands before the body part, so a script there finds it by id.
QString pageFrame(const ChatPageTexts &texts, const QString &loadingId, const QString &head, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                          "<title>") +
           htmlText(texts.title) + QStringLiteral("</title>") + head +
           QStringLiteral("<style>html,body{margin:0;height:100%;background:#f2f3f5;font-family:sans-serif}"
                          "#") +
           loadingId +
           QStringLiteral("{position:fixed;top:50%;left:0;right:0;text-align:center;color:#666;font-size:14px}"
                          "</style></head><body><div id=\"") +
           loadingId + QStringLiteral("\">") + htmlText(texts.loading) + QStringLiteral("</div>") + body +
           QStringLiteral("</body></html>");
}

// Has to run after the loading element exists, as it is looked up once. An element never hidden
// has an empty display style, which also differs from 'none', so the timeout text appears after 20
// s unless the element is hidden by then.
QString loadingHelpers(const QString &loadingId, const ChatPageTexts &texts)
{
    return QStringLiteral("var veskLoading=document.getElementById('") + loadingId +
           QStringLiteral("');function veskShow(t){if(veskLoading){veskLoading.style.display='block';"
                          "veskLoading.textContent=t;}}function veskHide(){if(veskLoading){"
                          "veskLoading.style.display='none';}}var veskFailed='") +
           jsString(texts.loadFailed) +
           QStringLiteral("';setTimeout(function(){if(veskLoading&&"
                          "veskLoading.style.display!=='none'){veskShow('") +
           jsString(texts.loadTimeout) + QStringLiteral("');}},20000);");
}

} // namespace

ChatPageTexts ChatPageTexts::current()
{
    AppLocalizations &l10n = appLocalizations();
    // Filled by position, so the order has to follow the struct's fields.
    return {l10n.onlineSupportTitle(), l10n.loadingCustomerService(), l10n.loadFailedCheckNetwork(),
            l10n.loadTimeoutCheckNetwork()};
}

QString jsString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '<':
            out += QStringLiteral("\\x3C");
            break;
        case '>':
            out += QStringLiteral("\\x3E");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        // Before ES2019 this separator and the next counted as line ends in JavaScript and broke a
        // quoted string like a raw newline.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString htmlText(const QString &text)
{
    // toHtmlEscaped leaves the single quote alone. It is replaced afterwards, because an entity
    // put in earlier would have its "&" escaped again.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

QString crispOpeningScript()
{
    // veskOpen does nothing until window.$crisp exists, so it can be called early. The observer
    // has its own try, so the last two calls run even where it cannot be set up.
    return QStringLiteral("(function(){var veskFilled=false;") +
           fillViewportFunction(QStringLiteral("src.indexOf('crisp')>=0")) +
           QStringLiteral("function veskOpen(){try{if(window.$crisp&&typeof window.$crisp.push==='function'){"
                          "window.$crisp.push(['do','chat:show']);window.$crisp.push(['do','chat:open']);}}"
                          "catch(e){}}var timer=setInterval(veskOpen,800);setTimeout(function(){clearInterval(timer);"
                          "veskOpen();},20000);try{new MutationObserver(function(){veskOpen();veskFill();})"
                          ".observe(document.documentElement,{childList:true,subtree:true,attributes:true});}"
                          "catch(e){}veskOpen();veskFill();})();");
}

QString chatwootPageHtml(const QString &baseUrl, const QString &websiteToken,
                         const std::optional<ChatIdentity> &identity, const ChatPageTexts &texts)
{
    // chatwootIdentityJs encodes for JSON only. Here its script goes inside an HTML script
    // element, which a "</" in a plan name must not close; inside the string "<\/" reads the same.
    const QString identityJs = chatwootIdentityJs(identity).replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    // The ready listener is registered before the SDK element is inserted, so the event cannot
    // come first. Opening the chat has its own try, so a failure there still lets the identity be
    // set and the loading text go. The insertion point, the first script element, exists because
    // this script is one.
    const QString script =
        QStringLiteral("<script>(function(){") + loadingHelpers(QStringLiteral("cw_loading"), texts) +
        QStringLiteral("var BASE_URL='") + jsString(baseUrl) + QStringLiteral("';var TOKEN='") +
        jsString(websiteToken) +
        QStringLiteral("';window.addEventListener('chatwoot:ready',function(){if(window.$chatwoot){"
                       "try{window.$chatwoot.toggle('open');}catch(e){}") +
        identityJs +
        QStringLiteral("veskHide();}});var g=document.createElement('script');var s=document.getElementsByTagName("
                       "'script')[0];g.src=BASE_URL+'/packs/js/sdk.js';g.defer=true;g.async=true;"
                       "s.parentNode.insertBefore(g,s);g.onload=function(){if(window.chatwootSDK){"
                       "window.chatwootSDK.run({websiteToken:TOKEN,baseUrl:BASE_URL});}else{veskShow(veskFailed);}};"
                       "g.onerror=function(){veskShow(veskFailed);};})();</script>");
    return pageFrame(texts, QStringLiteral("cw_loading"), {}, script);
}

QString salesmartlyPanelPageHtml(const QString &scriptUrl, const std::optional<Json> &loginInfo,
                                 const ChatPageTexts &texts)
{
    // Without login information the script holds null, which veskLogin skips.
    const QString login = loginInfo ? jsonForScript(*loginInfo) : QStringLiteral("null");
    // The hideIcon setting is in place before the service's script is added. Once that has loaded,
    // ssq is polled every 300 ms until it is a function; login and open are pushed then and again
    // in onReady, login first. The loading text goes at onReady or once a matching frame has been
    // stretched.
    const QString script =
        QStringLiteral("<script>(function(){var veskFilled=false;") +
        loadingHelpers(QStringLiteral("ss_loading"), texts) +
        fillViewportFunction(QStringLiteral("src.indexOf('salesmartly')>=0||src.indexOf('ssm')>=0")) +
        QStringLiteral("window.__ssc=window.__ssc||{};window.__ssc.setting={hideIcon:true};var ss_login=") + login +
        QStringLiteral(
            ";function veskLogin(){try{if(ss_login&&typeof window.ssq==='function'){"
            "ssq.push('setLoginInfo',ss_login);}}catch(e){}}var g=document.createElement('script');g.src='") +
        jsString(scriptUrl) +
        QStringLiteral("';g.id='ss_chat';g.onload=function(){var t=setInterval(function(){if(typeof window.ssq!=="
                       "'function')return;clearInterval(t);veskLogin();try{ssq.push('chatOpen');}catch(e){}"
                       "try{ssq.push('onReady',function(){veskLogin();try{ssq.push('chatOpen');}catch(e){}veskHide();"
                       "});}catch(e){}},300);};g.onerror=function(){veskShow(veskFailed);};"
                       "document.head.appendChild(g);try{new MutationObserver(function(){if(veskFill())veskHide();})"
                       ".observe(document.documentElement,{childList:true,subtree:true,attributes:true});}"
                       "catch(e){}})();</script>");
    return pageFrame(texts, QStringLiteral("ss_loading"), {}, script);
}

QString salesmartlyBrowserPageHtml(const QString &scriptUrl, const ChatPageTexts &texts)
{
    // Carries no login information and does without loadingHelpers, so neither failure nor timeout
    // text appears. The address lands in an attribute and takes htmlText instead of jsString. ssq
    // is polled every 100 ms, and another open request follows 5 s after it is found.
    const QString script =
        QStringLiteral("<script src=\"") + htmlText(scriptUrl) +
        QStringLiteral("\" id=\"ss_chat\"></script><script>(function(){var veskLoading=document.getElementById("
                       "'ss_loading');var t=setInterval(function(){if(typeof window.ssq!=='function')return;"
                       "clearInterval(t);try{ssq.push('onReady',function(){window.ssq('chatOpen');"
                       "if(veskLoading){veskLoading.style.display='none';}});}catch(e){}setTimeout(function(){"
                       "try{ssq('chatOpen');}catch(e){}},5000);},100);})();</script>");
    return pageFrame(texts, QStringLiteral("ss_loading"), {}, script);
}

QString salesmartlyReopenScript(const std::optional<Json> &loginInfo)
{
    // The login goes in before the open request; in a view without ssq nothing happens.
    QString script = QStringLiteral("if(window.ssq&&typeof window.ssq==='function'){");
    if (loginInfo) {
        script += QStringLiteral("ssq.push('setLoginInfo', ") + jsonForScript(*loginInfo) + QStringLiteral(");");
    }
    return script + QStringLiteral("ssq.push('chatOpen');}");
}

} // namespace vesk::account
