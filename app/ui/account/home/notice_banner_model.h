#pragma once

#include "account/common/domain_records.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace vesk::account {

// What the banner calls; the defaults are the client's notice notifier and notice dialog.
struct NoticeBannerPorts {
    std::function<Task<void>()> fetch;
    std::function<void(qint64 id)> dismiss;
    std::function<Task<void>(QList<DomainNotice> notices, int index)> showDialog;

    static NoticeBannerPorts standard(ProviderContainer &state);
};

// The one-line strip of the account home with the titles of the banner's notices, one at a time: each stays four
// seconds, then slides out (300 ms) and the next slides in. With exactly one notice it stays and a close control
// hides it from the banner for good. It takes no space while the notices load or none is left.
class NoticeBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    Q_PROPERTY(bool showClose READ showClose NOTIFY changed FINAL)
    // The title at the current index, as a line of simple rich text.
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    // False while the title slides out of view.
    Q_PROPERTY(bool titleIn READ titleIn NOTIFY slideChanged FINAL)
    Q_PROPERTY(int index READ index NOTIFY changed FINAL)

public:
    static constexpr std::chrono::milliseconds kRotation{4000};
    static constexpr std::chrono::milliseconds kSlide{300};

    explicit NoticeBannerModel(QObject *parent = nullptr);
    NoticeBannerModel(ProviderContainer *state, NoticeBannerPorts ports, QObject *parent = nullptr);

    bool shown() const;
    bool showClose() const;
    QString title() const;
    bool titleIn() const { return slidIn; }
    int index() const { return currentIndex; }
    bool rotating() const { return rotation.isActive(); }

    // After the banner's first frame: one fetch that reuses a fresh list.
    Q_INVOKABLE void start();
    // The close control (one notice only).
    Q_INVOKABLE void close();
    // A tap on the title: the dialog on the notice whose title shows.
    Q_INVOKABLE void open();
    Task<void> openNow();

signals:
    void changed();
    void slideChanged();

private:
    QList<DomainNotice> visible() const;
    void rebuild();
    void restartRotation(int titles);
    void slideToNext(int titles);
    void setSlidIn(bool value);

    ProviderContainer *container;
    NoticeBannerPorts ports;
    ProviderSubscription watch;
    Timer rotation;
    Timer slide;
    int currentIndex = 0;
    bool slidIn = false;
    bool started = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

public:
    ~NoticeBannerModel() override { *alive = false; }
};

} // namespace vesk::account
