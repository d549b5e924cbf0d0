#pragma once

#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesk::account {

// What the login page shows its outcome through; the defaults are the window's floating bar and the error-detail
// dialog, both owned by the window rather than by the page.
struct LoginPageSinks {
    std::function<void(const QString &)> showSuccess;
    std::function<Task<void>(QString)> showErrorWithDetail;
    // Whether the remote configuration offers mail-link login and a support channel.
    std::function<bool()> mailLoginEnabled;
    std::function<bool()> supportAvailable;
};

// The login page's decisions: the form, its validation on submit, the remembered credentials, the state of the
// account initialisation and the sign-in itself. The page never navigates after a sign-in: the router follows the
// sign-in state.
class LoginPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged FINAL)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY formChanged FINAL)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY formChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY formChanged FINAL)
    Q_PROPERTY(bool configLoading READ configLoading NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool initFailed READ initFailed NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString initError READ initError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool mailLoginEnabled READ mailLoginEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool supportAvailable READ supportAvailable NOTIFY stateChanged FINAL)

public:
    explicit LoginPageModel(QObject *parent = nullptr);
    LoginPageModel(ProviderContainer *state, LoginPageSinks sinks, QObject *parent = nullptr);
    ~LoginPageModel() override;

    QString email() const { return emailText; }
    void setEmail(const QString &value);
    QString password() const { return passwordText; }
    void setPassword(const QString &value);
    bool remember() const { return rememberFlag; }
    void setRemember(bool value);
    bool passwordVisible() const { return visibleFlag; }
    void setPasswordVisible(bool value);
    QString emailError() const { return emailMessage; }
    QString passwordError() const { return passwordMessage; }

    bool configLoading() const;
    bool initFailed() const;
    QString initError() const;
    bool busy() const;
    bool canSubmit() const { return !configLoading() && !busy(); }
    QString buttonLabel() const;
    bool mailLoginEnabled() const;
    bool supportAvailable() const;

    // The page's start: the remembered credentials and the account initialisation (both without waiting).
    Q_INVOKABLE void start();
    // The account initialisation alone (back from the password reset).
    Q_INVOKABLE void initializeAccount();
    // Validates the form; when it is valid, signs in.
    Q_INVOKABLE void login();
    // The error banner's retry: a full initialisation without the cache.
    Q_INVOKABLE void retryInitialization();
    // The e-mail for the mail-link sheet, trimmed.
    Q_INVOKABLE QString mailLoginEmail() const { return emailText.trimmed(); }

    // The same steps, awaitable for tests.
    Task<void> loadSavedCredentials();
    Task<bool> submit();

signals:
    void formChanged();
    void stateChanged();

private:
    ProviderContainer &state() const;
    bool validate();

    ProviderContainer *container;
    LoginPageSinks sinks;
    QString emailText;
    QString passwordText;
    bool rememberFlag = false;
    bool visibleFlag = false;
    QString emailMessage;
    QString passwordMessage;
    ProviderSubscription initWatch;
    ProviderSubscription authWatch;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
