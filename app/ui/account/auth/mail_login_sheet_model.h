#pragma once

#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/auth/auth_page_sinks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The login token in what the user pasted: the "verify" parameter of the mail link (query or fragment), or a bare
// 32-digit lower-case hexadecimal token.
std::optional<QString> extractMailLoginToken(const QString &text);

// The mail-link login sheet's decisions: stage 1 asks the panel to mail a link, stage 2 takes the pasted link
// (or the clipboard's) and signs in with its token. The link is never opened.
class MailLoginSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged FINAL)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY formChanged FINAL)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool linkSent READ linkSent NOTIFY stateChanged FINAL)

public:
    explicit MailLoginSheetModel(QObject *parent = nullptr);
    MailLoginSheetModel(ProviderContainer *state, AuthPageSinks sinks, std::function<QString()> clipboardText = {},
                        QObject *parent = nullptr);
    ~MailLoginSheetModel() override;

    QString email() const { return emailText; }
    void setEmail(const QString &value);
    QString link() const { return linkText; }
    void setLink(const QString &value);
    bool sending() const { return sendingFlag; }
    bool submitting() const { return submittingFlag; }
    bool linkSent() const { return sentFlag; }

    Q_INVOKABLE void send();
    Q_INVOKABLE void submit();
    // The paste button: whatever text the clipboard holds, trimmed, untested.
    Q_INVOKABLE void pasteFromClipboard();
    // The second stage's "Send login email": back to the first stage.
    Q_INVOKABLE void sendAgain();

    // The same actions, awaitable for tests.
    Task<void> sendLink();
    Task<void> signIn();

signals:
    void formChanged();
    void stateChanged();
    void closeRequested();

private:
    ProviderContainer &state() const;
    void tryClipboard();
    void setFlag(bool &flag, bool value);

    ProviderContainer *container;
    AuthPageSinks sinks;
    std::function<QString()> clipboard;
    QString emailText;
    QString linkText;
    bool sendingFlag = false;
    bool submittingFlag = false;
    bool sentFlag = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
