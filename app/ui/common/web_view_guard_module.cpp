// The web view guard's module: the only code of the client that links Qt WebEngine. The client loads it when it
// guards its first web view, after that view's import has loaded the engine, so a start that shows no web view
// never binds the engine.
#ifdef VESK_WEB_VIEW_GUARD_MODULE

#include "ui/common/web_view_guard.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

class RequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    RequestGuard(std::function<bool(const QUrl &)> allow, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), allow(std::move(allow))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!allow(info.requestUrl())) {
            info.block(true);
        }
    }

private:
    std::function<bool(const QUrl &)> allow;
};

} // namespace

extern "C" Q_DECL_EXPORT bool veskGuardWebProfile(QObject *profile, const vesk::WebViewGuardPolicy *policy)
{
    auto *quick = qobject_cast<QQuickWebEngineProfile *>(profile);
    // A profile that stores to disk would carry cookies and caches from one page to the next.
    if (!quick || !policy || !policy->allowRequest || !quick->isOffTheRecord()) {
        return false;
    }
    quick->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    quick->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    // Every frame and every resource type of every page in the profile, the pages themselves included.
    quick->setUrlRequestInterceptor(new RequestGuard(policy->allowRequest, quick));
    if (!policy->cookies) {
        quick->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest &) { return false; });
    }
    return true;
}

#endif
