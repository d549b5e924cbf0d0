#pragma once

#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/auth/auth_page_sinks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// The password-reset page's decisions: step 1 asks the panel for a code (through the captcha gate), step 2 sets
// the new password with it. Validation happens on submit only.
class ForgotPasswordPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged FINAL)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY formChanged FINAL)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY formChanged FINAL)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY formChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY formChanged FINAL)
    Q_PROPERTY(bool resetStep READ resetStep NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString sentToText READ sentToText NOTIFY formChanged FINAL)

public:
    explicit ForgotPasswordPageModel(QObject *parent = nullptr);
    ForgotPasswordPageModel(ProviderContainer *state, AuthPageSinks sinks, QObject *parent = nullptr);
    ~ForgotPasswordPageModel() override;

    QString email() const { return emailText; }
    void setEmail(const QString &value);
    QString code() const { return codeText; }
    void setCode(const QString &value);
    QString newPassword() const { return passwordText; }
    void setNewPassword(const QString &value);
    QString confirmation() const { return confirmText; }
    void setConfirmation(const QString &value);
    QString emailError() const { return emailMessage; }
    QString codeError() const { return codeMessage; }
    QString newPasswordError() const { return passwordMessage; }
    QString confirmationError() const { return confirmMessage; }
    // False: step 1 (send the code); true: step 2 (set the new password).
    bool resetStep() const { return inResetStep; }
    bool loading() const { return busy; }
    QString title() const;
    QString sentToText() const;

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void resetPassword();
    // Back to step 1 with the address kept and the other fields cleared.
    Q_INVOKABLE void goBackToSendCode();
    // The back arrow: step 2 returns to step 1, step 1 closes the page.
    Q_INVOKABLE void back();

    // The same actions, awaitable for tests.
    Task<void> sendVerificationCode();
    Task<void> submitReset();

signals:
    void formChanged();
    void stateChanged();
    // The page is to be closed.
    void closeRequested();

private:
    ProviderContainer &state() const;
    void setLoading(bool value);

    ProviderContainer *container;
    AuthPageSinks sinks;
    QString emailText;
    QString codeText;
    QString passwordText;
    QString confirmText;
    QString emailMessage;
    QString codeMessage;
    QString passwordMessage;
    QString confirmMessage;
    bool inResetStep = false;
    bool busy = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
