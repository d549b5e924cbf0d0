#pragma once

#include "boardsdk/api/models/config_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/auth/auth_page_sinks.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// What the registration page reads of the remote configuration; the defaults read BoardConfig.
struct RegisterPageSources {
    std::function<QString()> fixedInviteCode;
    std::function<QString()> websiteUrl;
};

// The registration page's decisions: the form shaped after the panel's guest configuration (suffix whitelist,
// e-mail code, forced invite), the fixed invite code, the chain switch, the captcha gate, the registration and
// what is remembered afterwards.
class RegisterPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool configLoading READ configLoading NOTIFY configChanged FINAL)
    Q_PROPERTY(QStringList suffixes READ suffixes NOTIFY configChanged FINAL)
    Q_PROPERTY(bool emailVerify READ emailVerify NOTIFY configChanged FINAL)
    Q_PROPERTY(bool inviteForce READ inviteForce NOTIFY configChanged FINAL)
    Q_PROPERTY(QString inviteLabel READ inviteLabel NOTIFY configChanged FINAL)
    Q_PROPERTY(bool inviteLocked READ inviteLocked NOTIFY formChanged FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged FINAL)
    Q_PROPERTY(QString prefix READ prefix WRITE setPrefix NOTIFY formChanged FINAL)
    Q_PROPERTY(int suffixIndex READ suffixIndex WRITE setSuffixIndex NOTIFY formChanged FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged FINAL)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY formChanged FINAL)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY formChanged FINAL)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY formChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY formChanged FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY formChanged FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY stateChanged FINAL)

public:
    explicit RegisterPageModel(QObject *parent = nullptr);
    RegisterPageModel(ProviderContainer *state, AuthPageSinks sinks, RegisterPageSources sources = {},
                      QObject *parent = nullptr);
    ~RegisterPageModel() override;

    bool configLoading() const;
    QStringList suffixes() const;
    bool emailVerify() const;
    bool inviteForce() const;
    QString inviteLabel() const;
    bool inviteLocked() const { return !sources.fixedInviteCode().isEmpty(); }

    QString email() const { return emailText; }
    void setEmail(const QString &value) { set(emailText, value); }
    QString prefix() const { return prefixText; }
    void setPrefix(const QString &value) { set(prefixText, value); }
    int suffixIndex() const { return selectedSuffix.value_or(0); }
    void setSuffixIndex(int value);
    QString password() const { return passwordText; }
    void setPassword(const QString &value) { set(passwordText, value); }
    QString confirmation() const { return confirmText; }
    void setConfirmation(const QString &value) { set(confirmText, value); }
    QString inviteCode() const { return inviteText; }
    void setInviteCode(const QString &value) { set(inviteText, value); }
    QString emailCode() const { return codeText; }
    void setEmailCode(const QString &value) { set(codeText, value); }
    QString emailError() const { return emailMessage; }
    QString passwordError() const { return passwordMessage; }
    QString confirmationError() const { return confirmMessage; }
    QString codeError() const { return codeMessage; }
    bool submitting() const { return submittingFlag; }
    bool sendingCode() const { return sendingFlag; }

    // The address to register: the full field trimmed, or the prefix, an at sign and the chosen suffix.
    QString composeEmail() const;
    // Takes the fixed invite code into the field when one is configured.
    Q_INVOKABLE void syncFromConfig();
    Q_INVOKABLE void sendEmailCode();
    Q_INVOKABLE void registerAccount();
    // The website of the captcha dialog; empty when it cannot be opened.
    Q_INVOKABLE QString websiteToOpen() const;
    Q_INVOKABLE void openWebsite() const;

    // The same actions, awaitable for tests.
    Task<void> sendCode();
    Task<void> submit();

signals:
    void configChanged();
    void formChanged();
    void stateChanged();
    void closeRequested();
    // The panel wants an invite code and none was given.
    void inviteCodeRequired();
    // The panel's refusal is about a captcha the app cannot complete: the website dialog, with its body text.
    void captchaBlocked(const QString &body);

private:
    ProviderContainer &state() const;
    std::optional<boardsdk::ConfigModel> currentConfig() const;
    void set(QString &field, const QString &value);
    void setSubmitting(bool value);
    void setSending(bool value);
    bool validate(const std::optional<boardsdk::ConfigModel> &config);
    Task<bool> switchToRegistrationChain(QString email);

    ProviderContainer *container;
    AuthPageSinks sinks;
    RegisterPageSources sources;
    QString emailText;
    QString prefixText;
    std::optional<int> selectedSuffix;
    QString passwordText;
    QString confirmText;
    QString inviteText;
    QString codeText;
    QString emailMessage;
    QString passwordMessage;
    QString confirmMessage;
    QString codeMessage;
    bool submittingFlag = false;
    bool sendingFlag = false;
    ProviderSubscription configWatch;
    QMetaObject::Connection remoteConfigWatch;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
