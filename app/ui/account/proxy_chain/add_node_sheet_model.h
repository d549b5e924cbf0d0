#pragma once

#include "runtime/json.h"
#include "state/provider_container.h"
#include "ui/account/proxy_chain/proxy_chain_page_model.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <expected>

namespace vesk::account {

// What the manual form holds when the user saves: the common fields as typed, and the inputs of every field key
// shown so far (kept across protocol switches, as the form keeps them).
struct ManualNodeForm {
    QString type = QStringLiteral("socks5");
    QString name;
    QString server;
    QString port;
    QMap<QString, QString> texts;
    QMap<QString, QString> choices;
};

// The node record of a filled form, or the snack bar that says what is missing.
std::expected<Json, QString> buildManualNode(const ManualNodeForm &form);

// The snack bar for a paste longer than maxPastedLinksLength, in the UI language.
QString pastedLinksTooLong();

// The add-node sheet: paste share links, or fill a form for one node of a chosen protocol.
class AddNodeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString type READ type NOTIFY changed)
    // {key, label} per protocol, in the selector's order.
    Q_PROPERTY(QVariantList types READ types NOTIFY changed)
    // {key, label, choice, options} per field of the selected protocol.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY changed)

public:
    explicit AddNodeSheetModel(QObject *parent = nullptr);
    AddNodeSheetModel(ProviderContainer *state, ProxyChainPageSources sources, QObject *parent = nullptr);
    ~AddNodeSheetModel() override;

    int tab() const { return currentTab; }
    void setTab(int tab);
    QString type() const { return form.type; }
    QVariantList types() const;
    QVariantList fields() const;

    // A cleared selection falls back to SOCKS5.
    Q_INVOKABLE void setType(const QString &type);
    Q_INVOKABLE QString text(const QString &key) const { return form.texts.value(key); }
    Q_INVOKABLE void setText(const QString &key, const QString &value) { form.texts[key] = value; }
    // A choice field's value; its first option until the user picks another.
    Q_INVOKABLE QString choice(const QString &key) const;
    Q_INVOKABLE void setChoice(const QString &key, const QString &value) { form.choices[key] = value; }
    // A text longer than maxPastedLinksLength is refused with a snack bar, and the sheet stays open.
    Q_INVOKABLE void parseAndAdd(const QString &links);
    // False (and a snack bar) when something is missing; the sheet then stays open.
    Q_INVOKABLE bool saveManual(const QString &name, const QString &server, const QString &port);

    const ManualNodeForm &manualForm() const { return form; }

signals:
    void changed();
    // The sheet closes.
    void done();

private:
    ProviderContainer &state() const;

    ProviderContainer *container;
    ProxyChainPageSources sources;
    int currentTab = 0;
    ManualNodeForm form;
};

} // namespace vesk::account
