#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>

namespace vesk {

class AppRouter;
class MessageManager;

// What the root window shows: the splash until the bootstrap is done, then the routed page, the navigation and
// the message layer.
class ShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged FINAL)
    Q_PROPERTY(bool pre READ isPre NOTIFY readyChanged FINAL)
    Q_PROPERTY(QObject *router READ routerObject NOTIFY readyChanged FINAL)
    Q_PROPERTY(QObject *messages READ messagesObject CONSTANT FINAL)
    Q_PROPERTY(QVariantList navigationItems READ navigationItems NOTIFY readyChanged FINAL)
public:
    explicit ShellModel(MessageManager *messages, QObject *parent = nullptr);

    bool isReady() const { return ready; }
    bool isPre() const { return pre; }
    void setReady(AppRouter *router, bool pre);
    QObject *routerObject() const;
    QObject *messagesObject() const;
    QVariantList navigationItems() const;
    void setCloseHandler(std::function<void()> handler) { onClose = std::move(handler); }
    // The window's close button: back to the tray or exit, as the controller decides.
    Q_INVOKABLE void requestClose();

signals:
    void readyChanged();

private:
    bool ready = false;
    bool pre = true;
    QPointer<AppRouter> router;
    QPointer<MessageManager> messages;
    std::function<void()> onClose;
};

} // namespace vesk
