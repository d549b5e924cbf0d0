#pragma once

#include "boardsdk/api/models/ticket_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/ticket/ticket_actions.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// "My Tickets": the panel's tickets of the signed-in user, fetched each time the page is opened (the list
// provider is watched only while a page lives), with the refresh icon, pull-to-refresh and retry.
class TicketPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" or "list"; while a reload runs the previous one stays.
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)
    // One map a ticket: id, subject, stateLabel, stateTone, priorityLabel, priorityTone, time.
    Q_PROPERTY(QVariantList tickets READ ticketsForQml NOTIFY changed FINAL)

public:
    // Over the process's provider container, or `container` (tests).
    explicit TicketPageModel(QObject *parent = nullptr);
    explicit TicketPageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~TicketPageModel() override;

    QString view() const { return shown; }
    QString error() const { return errorText; }
    bool refreshing() const { return refresher.running(); }
    const QList<boardsdk::TicketModel> &tickets() const { return list; }
    QVariantList ticketsForQml() const;

    // The refresh icon and pull-to-refresh.
    Q_INVOKABLE void refresh();
    Task<void> runRefresh();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();
    // Opens the conversation of a ticket above the list.
    Q_INVOKABLE void openTicket(qint64 id);

signals:
    void changed();

private:
    void update();

    ProviderContainer &container;
    ProviderSubscription watching;
    QList<boardsdk::TicketModel> list;
    QString shown = QStringLiteral("loading");
    QString errorText;
    TicketRefresh refresher;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The new-ticket sheet: subject, description, priority and uploaded pictures, sent as one text. Built when the
// sheet opens and dropped with it; `close()` tells it the sheet is gone so late results change nothing.
class CreateTicketSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subject MEMBER subject NOTIFY changed FINAL)
    Q_PROPERTY(QString description MEMBER description NOTIFY changed FINAL)
    // 0 low, 1 medium, 2 high.
    Q_PROPERTY(int priority MEMBER priority NOTIFY changed FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed FINAL)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed FINAL)
    Q_PROPERTY(QStringList images READ images NOTIFY changed FINAL)
    // Whether the sheet offers the image button: a key was configured when the sheet was built.
    Q_PROPERTY(bool imageUpload READ imageUpload CONSTANT FINAL)

public:
    explicit CreateTicketSheetModel(QObject *parent = nullptr);
    explicit CreateTicketSheetModel(ProviderContainer &container, QObject *parent = nullptr);
    ~CreateTicketSheetModel() override;

    bool submitting() const { return isSubmitting; }
    bool uploading() const { return isUploading; }
    QStringList images() const { return imageUrls; }
    bool imageUpload() const { return offersUpload; }

    Q_INVOKABLE void submit();
    Task<void> runSubmit();
    Q_INVOKABLE void pickAndUploadImage();
    Task<void> runUpload();
    Q_INVOKABLE void removeImage(int index);
    Q_INVOKABLE void close();

    QString subject;
    QString description;
    int priority = 1;

signals:
    void changed();
    // The panel accepted the ticket: the sheet closes.
    void submitted();

private:
    ProviderContainer &container;
    bool isSubmitting = false;
    bool isUploading = false;
    bool offersUpload = false;
    QStringList imageUrls;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
