#pragma once

#include "boardsdk/api/models/ticket_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/ticket/ticket_actions.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// One ticket as a conversation: the header, the messages, and the reply bar or, once closed, the closed bar.
// The ticket is fetched each time the page opens and after a reply, a close, a retry and a refresh.
class TicketDetailPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The ticket shown; set once by the page (from its route when not given).
    Q_PROPERTY(qint64 ticketId READ ticketId WRITE setTicketId NOTIFY changed FINAL)
    // "loading", "error" or "data"; while a reload runs the previous one stays.
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)
    Q_PROPERTY(QString subject READ subject NOTIFY changed FINAL)
    Q_PROPERTY(QString stateLabel READ stateLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString stateTone READ stateTone NOTIFY changed FINAL)
    // "#12".
    Q_PROPERTY(QString number READ number NOTIFY changed FINAL)
    Q_PROPERTY(QString createdDate READ createdDate NOTIFY changed FINAL)
    // One map a message: isMe, markdown, parts (see ticketMessageParts), time.
    Q_PROPERTY(QVariantList messages READ messagesForQml NOTIFY changed FINAL)
    Q_PROPERTY(bool closed READ closed NOTIFY changed FINAL)
    Q_PROPERTY(bool sending READ sending NOTIFY changed FINAL)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed FINAL)
    Q_PROPERTY(bool imageUpload READ imageUpload CONSTANT FINAL)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged FINAL)

public:
    explicit TicketDetailPageModel(QObject *parent = nullptr);
    explicit TicketDetailPageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~TicketDetailPageModel() override;

    qint64 ticketId() const { return id; }
    void setTicketId(qint64 value);
    QString view() const { return shown; }
    QString error() const { return errorText; }
    bool refreshing() const { return refresher.running(); }
    const std::optional<boardsdk::TicketDetailModel> &ticket() const { return detail; }
    QString subject() const;
    QString stateLabel() const;
    QString stateTone() const;
    QString number() const;
    QString createdDate() const;
    QVariantList messagesForQml() const;
    bool closed() const;
    bool sending() const { return isSending; }
    bool uploading() const { return isUploading; }
    bool imageUpload() const { return offersUpload; }
    QString replyText() const { return reply; }
    void setReplyText(const QString &text);

    // Shows the ticket the route carried (an id, or a map with "id"), unless one was set already.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Task<void> runRefresh();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();
    Q_INVOKABLE void send();
    Task<void> runSend();
    // Asks first; closes only on yes.
    Q_INVOKABLE void requestClose();
    Task<void> runClose();
    Q_INVOKABLE void pickAndUploadImage();
    Task<void> runUpload();
    Q_INVOKABLE void openLink(const QString &link);

signals:
    void changed();
    void replyTextChanged();
    // The newest message should come into view.
    void scrollToBottom();

private:
    void update();
    // Tells the page of a new state; a shown conversation also scrolls to its end.
    void rebuild();

    ProviderContainer &container;
    ProviderSubscription watching;
    qint64 id = 0;
    std::optional<boardsdk::TicketDetailModel> detail;
    QString shown = QStringLiteral("loading");
    QString errorText;
    QString reply;
    bool isSending = false;
    bool isUploading = false;
    bool closedLocally = false;
    bool offersUpload = false;
    TicketRefresh refresher;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
