/*
 * Backs a sheet that adds proxy nodes, either from pasted share links or from a form for one node.
 * A static table describes the protocols and drives the selector, the form's fields and the check
 * for required inputs. Typed values gather in one ManualNodeForm, which buildManualNode turns into
 * a JSON record on saving. That function reads the inputs by the table's keys, so a key renamed in
 * the table must be renamed there too. Both ways end in the proxy chain notifier, and the done
 * signal closes the sheet.
 */
#include "ui/account/proxy_chain/add_node_sheet_model.h"

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/launch.h"

#include <QPointer>
#include <QVariantMap>

namespace vesk::account {
namespace {

struct Field {
    // The form stores the input under this key. Protocols share keys such as "password" and "sni",
    // so a password typed for trojan is still there after a switch to hysteria2.
    const char *key;
    // The label as the form shows it.
    std::function<QString(const AppLocalizations &)> label;
    // Empty for a text input. For a choice, the first entry is the default that choice() shows,
    // and a null QString stands for no value.
    QStringList options;
};

struct Protocol {
    const char *key;
    std::function<QString(const AppLocalizations &)> label;
    std::vector<Field> fields;
    // Keys that must hold text after trimming before a node is built. They are looked up among the
    // text inputs, so a choice field listed here would be reported as missing even when picked.
    std::vector<const char *> required;
};

QString withOptional(const AppLocalizations &t, const QString &label)
{
    return label + QStringLiteral(" (") + t.optional() + u')';
}

QString fixed(const char *text)
{
    return QString::fromUtf8(text);
}

// The table is built once, on first use, and its order is the selector's order. Labels are
// functions and not strings because a string would stay in the language that was active at that
// first use.
const std::vector<Protocol> &protocols()
{
    using T = const AppLocalizations &;
    static const std::vector<Protocol> table = {
        {"socks5",
         [](T t) { return QStringLiteral("SOCKS5 (") + t.socks5Desc() + u')'; },
         {{"username", [](T t) { return withOptional(t, t.username()); }, {}},
          {"password", [](T t) { return withOptional(t, t.password()); }, {}}},
         {}},
        {"http",
         [](T) { return fixed("HTTP"); },
         {{"username", [](T t) { return withOptional(t, t.username()); }, {}},
          {"password", [](T t) { return withOptional(t, t.password()); }, {}}},
         {}},
        {"vless",
         [](T) { return fixed("VLESS (Reality/XTLS)"); },
         {{"uuid", [](T) { return fixed("UUID"); }, {}},
          {"servername", [](T) { return fixed("SNI"); }, {}},
          {"pbk", [](T t) { return t.realityPublicKey(); }, {}},
          {"sid", [](T t) { return withOptional(t, fixed("Short ID")); }, {}},
          {"flow", [](T) { return fixed("Flow"); }, {QString(), QStringLiteral("xtls-rprx-vision")}}},
         {"uuid"}},
        {"vmess",
         [](T) { return fixed("VMess"); },
         {{"uuid", [](T) { return fixed("UUID"); }, {}},
          {"network",
           [](T t) { return t.transport(); },
           {QStringLiteral("tcp"), QStringLiteral("ws"), QStringLiteral("grpc")}},
          {"ws-path", [](T t) { return withOptional(t, t.wsPath()); }, {}},
          {"grpc-sn", [](T t) { return withOptional(t, t.grpcServiceName()); }, {}}},
         {"uuid"}},
        {"ss",
         [](T) { return fixed("Shadowsocks"); },
         {{"cipher",
           [](T t) { return t.cipher(); },
           {QStringLiteral("aes-128-gcm"), QStringLiteral("aes-256-gcm"), QStringLiteral("chacha20-ietf-poly1305"),
            QStringLiteral("2022-blake3-aes-128-gcm")}},
          {"password", [](T t) { return t.password(); }, {}}},
         {"password"}},
        {"trojan",
         [](T) { return fixed("Trojan"); },
         {{"password", [](T) { return fixed("Password"); }, {}}, {"sni", [](T) { return fixed("SNI"); }, {}}},
         {"password"}},
        {"hysteria2",
         [](T) { return fixed("Hysteria2"); },
         {{"password", [](T t) { return t.passwordAuth(); }, {}},
          {"sni", [](T) { return fixed("SNI"); }, {}},
          {"obfs", [](T t) { return withOptional(t, fixed("obfs")); }, {}},
          {"obfs-password", [](T t) { return withOptional(t, t.obfsPassword()); }, {}}},
         {"password"}},
        {"tuic",
         [](T) { return fixed("TUIC"); },
         {{"uuid", [](T) { return fixed("UUID"); }, {}},
          {"password", [](T) { return fixed("Password"); }, {}},
          {"sni", [](T) { return fixed("SNI"); }, {}},
          {"cc",
           [](T t) { return t.congestionControl(); },
           {QStringLiteral("bbr"), QStringLiteral("cubic"), QStringLiteral("new_reno")}}},
         {"uuid"}},
        {"wireguard",
         [](T) { return fixed("WireGuard"); },
         {{"private-key", [](T t) { return t.privateKey(); }, {}},
          {"public-key", [](T t) { return t.peerPublicKey(); }, {}},
          {"ip", [](T t) { return t.localIp(); }, {}},
          {"psk", [](T t) { return withOptional(t, t.preSharedKey()); }, {}}},
         {"private-key", "public-key", "ip"}},
    };
    return table;
}

// An unknown type gets the first table entry. That entry must stay socks5, which setType and
// ManualNodeForm name as the default. The reference points into the static table, so callers may
// keep it.
const Protocol &protocolOf(const QString &type)
{
    for (const Protocol &protocol : protocols()) {
        if (type == QLatin1String(protocol.key)) {
            return protocol;
        }
    }
    return protocols().front();
}

// The "(empty)" option of a choice stands for no value; it is shown in the user's language.
QString optionText(const QString &option)
{
    return option.isNull() ? AppLocalizations().emptyOption() : option;
}

// These names are separate from the form's labels: public-key is labelled with peerPublicKey() in
// the form and with publicKey() here. A required key without a case of its own would show up as
// the raw key.
QString missingLabel(const QString &key)
{
    const AppLocalizations t;
    if (key == u"uuid") {
        return QStringLiteral("UUID");
    }
    if (key == u"password") {
        return t.password();
    }
    if (key == u"private-key") {
        return t.privateKey();
    }
    if (key == u"public-key") {
        return t.publicKey();
    }
    if (key == u"ip") {
        return t.ipAddress();
    }
    return key;
}

} // namespace

// The common fields are checked first and a bad one returns at once; only then are the protocol's
// missing inputs gathered into a single message. Inputs left over from another protocol stay out
// of the record unless the chosen branch reads the same key.
std::expected<Json, QString> buildManualNode(const ManualNodeForm &form)
{
    const AppLocalizations t;
    const QString name = form.name.trimmed();
    const QString server = form.server.trimmed();
    bool portOk = false;
    const int port = form.port.trimmed().toInt(&portOk);
    // " 443 " is trimmed and accepted as 443. An empty text or "443a" leaves portOk false, and
    // "70000" fails the upper bound.
    if (name.isEmpty() || server.isEmpty() || !portOk || port < 1 || port > 65535) {
        return std::unexpected(t.fillNameServerPort());
    }
    // A text of nothing but spaces counts as not filled in, both for the required check and for
    // the optional keys below.
    const auto value = [&form](const char *key) -> std::optional<QString> {
        const QString text = form.texts.value(QString::fromLatin1(key)).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // The fallbacks passed in below repeat the first options of the table. They must stay equal,
    // because an untouched choice shows its first option but has no entry in form.choices.
    const auto choiceOf = [&form](const char *key, const QString &fallback) {
        const QString chosen = form.choices.value(QString::fromLatin1(key));
        return chosen.isEmpty() ? fallback : chosen;
    };
    const Protocol &protocol = protocolOf(form.type);
    QStringList missing;
    for (const char *key : protocol.required) {
        if (!value(key)) {
            missing << missingLabel(QString::fromLatin1(key));
        }
    }
    // A wireguard form with only ip filled in reports the private and the public key together, in
    // the order of the required list.
    if (!missing.isEmpty()) {
        return std::unexpected(t.stillNeedToFill(missing.join(QStringLiteral("、"))));
    }

    const auto str = [](const QString &text) { return text.toStdString(); };
    // Leaves the key out when the input is blank. The record's key and the form's key can differ:
    // "psk" is written as "pre-shared-key" and "sid" as "short-id".
    const auto put = [&](Json &node, const char *key, const char *source) {
        if (const auto text = value(source)) {
            node[key] = str(*text);
        }
    };
    // Writes the key even when the input is blank. Required inputs have passed the check above, so
    // an empty string can only come from tuic's password, which is not on its required list.
    const auto putOrEmpty = [&](Json &node, const char *key) { node[key] = str(value(key).value_or(QString())); };
    const QString type = QString::fromLatin1(protocol.key);
    Json node = Json::object();
    node["name"] = str(name);
    node["type"] = str(type);
    node["server"] = str(server);
    node["port"] = port;
    node["udp"] = true;
    if (type == u"socks5" || type == u"http") {
        put(node, "username", "username");
        put(node, "password", "password");
        if (type == u"http") {
            node["tls"] = false;
        }
    } else if (type == u"vless") {
        putOrEmpty(node, "uuid");
        // Either input switches TLS on. With a public key alone the node gets tls and reality-opts
        // but no servername.
        if (value("servername") || value("pbk")) {
            node["tls"] = true;
            put(node, "servername", "servername");
        }
        // Read without a fallback, since no flow is a valid choice and then the key is left out.
        // The caller must have removed the translated "(empty)" text, or it would be written as
        // the flow.
        const QString flow = form.choices.value(QStringLiteral("flow"));
        if (!flow.isEmpty()) {
            node["flow"] = str(flow);
        }
        if (const auto key = value("pbk")) {
            Json reality = {{"public-key", str(*key)}};
            put(reality, "short-id", "sid");
            node["reality-opts"] = reality;
        }
    } else if (type == u"vmess") {
        putOrEmpty(node, "uuid");
        node["alterId"] = 0;
        node["cipher"] = "auto";
        const QString network = choiceOf("network", QStringLiteral("tcp"));
        node["network"] = str(network);
        // Only the options of the chosen transport are written: with ws and the path "/a" the node
        // gets ws-opts {"path": "/a"}, and a gRPC name typed earlier is ignored.
        if (network == u"ws" && value("ws-path")) {
            node["ws-opts"] = {{"path", str(*value("ws-path"))}};
        } else if (network == u"grpc" && value("grpc-sn")) {
            node["grpc-opts"] = {{"grpc-service-name", str(*value("grpc-sn"))}};
        }
    } else if (type == u"ss") {
        node["cipher"] = str(choiceOf("cipher", QStringLiteral("aes-128-gcm")));
        putOrEmpty(node, "password");
    } else if (type == u"trojan") {
        putOrEmpty(node, "password");
        put(node, "sni", "sni");
    } else if (type == u"hysteria2") {
        putOrEmpty(node, "password");
        put(node, "sni", "sni");
        // Salamander is the only obfuscation there is; what was typed into the obfs field only switches it on.
        if (value("obfs") && value("obfs-password")) {
            // Both inputs are needed; with only one of them filled in, neither key is written.
            node["obfs"] = "salamander";
            node["obfs-password"] = str(*value("obfs-password"));
        }
    } else if (type == u"tuic") {
        putOrEmpty(node, "uuid");
        putOrEmpty(node, "password");
        put(node, "sni", "sni");
        node["congestion-controller"] = str(choiceOf("cc", QStringLiteral("bbr")));
    } else if (type == u"wireguard") {
        putOrEmpty(node, "private-key");
        putOrEmpty(node, "public-key");
        putOrEmpty(node, "ip");
        put(node, "pre-shared-key", "psk");
    }
    return node;
}

AddNodeSheetModel::AddNodeSheetModel(QObject *parent) : AddNodeSheetModel(nullptr, {}, parent) {}

AddNodeSheetModel::AddNodeSheetModel(ProviderContainer *given, ProxyChainPageSources supplied, QObject *parent)
    : QObject(parent), container(given), sources(std::move(supplied))
{
    // The default constructor passes empty sources, so notify has to be filled in here before a
    // method calls it.
    fillMissingHooks(sources, ProxyChainPageSources::standard(), &ProxyChainPageSources::notify);
}

AddNodeSheetModel::~AddNodeSheetModel() = default;

ProviderContainer &AddNodeSheetModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

void AddNodeSheetModel::setTab(int tab)
{
    if (tab != currentTab && (tab == 0 || tab == 1)) {
        currentTab = tab;
        emit changed();
    }
}

QVariantList AddNodeSheetModel::types() const
{
    const AppLocalizations t;
    QVariantList list;
    for (const Protocol &protocol : protocols()) {
        list << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(protocol.key)},
                            {QStringLiteral("label"), protocol.label(t)}};
    }
    return list;
}

// Called again after each type change, as changed() is the property's notify signal. Options go
// out as display text, so a picked "(empty)" comes back through setChoice as its translated label
// and not as a null string.
QVariantList AddNodeSheetModel::fields() const
{
    const AppLocalizations t;
    QVariantList list;
    for (const Field &field : protocolOf(form.type).fields) {
        QStringList options;
        for (const QString &option : field.options) {
            options << optionText(option);
        }
        list << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(field.key)},
                            {QStringLiteral("label"), field.label(t)},
                            {QStringLiteral("choice"), !field.options.isEmpty()},
                            {QStringLiteral("options"), options}};
    }
    return list;
}

void AddNodeSheetModel::setType(const QString &type)
{
    // What is stored is the table's own key, so form.type names a protocol that exists even if the
    // caller passed an unknown one. Texts and choices are left as they are.
    const QString next = type.isEmpty() ? QStringLiteral("socks5") : QString::fromLatin1(protocolOf(type).key);
    if (next != form.type) {
        form.type = next;
        emit changed();
    }
}

QString AddNodeSheetModel::choice(const QString &key) const
{
    // A stored choice wins over the default. If tuic's "cc" was set to "cubic", it shows "cubic"
    // again when the user returns to tuic; before any pick the loop below gives "bbr".
    if (const auto it = form.choices.find(key); it != form.choices.end()) {
        return optionText(*it);
    }
    for (const Field &field : protocolOf(form.type).fields) {
        if (key == QLatin1String(field.key) && !field.options.isEmpty()) {
            return optionText(field.options.front());
        }
    }
    return QString();
}

QString pastedLinksTooLong()
{
    // No catalog key says this; the four UI languages are spelled out here.
    const QString locale = AppLocalizations().localeName();
    const QString limit = QString::number(maxPastedLinksLength);
    // Matching the start of the name also covers regional forms such as "en_US". A locale that
    // matches none of the three prefixes gets the Chinese text at the end.
    if (locale.startsWith(QLatin1String("en"))) {
        return QStringLiteral(
                   "The pasted text is too long (at most %1 characters). Paste the links in smaller batches.")
            .arg(limit);
    }
    if (locale.startsWith(QLatin1String("ja"))) {
        return QStringLiteral("貼り付けた内容が長すぎます(最大 %1 文字)。リンクを分けて貼り付けてください。")
            .arg(limit);
    }
    if (locale.startsWith(QLatin1String("ru"))) {
        return QStringLiteral("Вставленный текст слишком длинный (не более %1 символов). Вставьте ссылки частями.")
            .arg(limit);
    }
    return QStringLiteral("粘贴的内容过长(最多 %1 个字符),请分批粘贴。").arg(limit);
}

// The import runs as a task, so this returns before the count is known. The links are captured by
// value because the caller's string may be gone by the time the task resumes.
void AddNodeSheetModel::parseAndAdd(const QString &links)
{
    if (links.size() > maxPastedLinksLength) {
        sources.notify(pastedLinksTooLong());
        return;
    }
    ProxyChainNotifier &chain = state().read(proxyChainProvider.notifier());
    launch(QStringLiteral("proxy_chain paste"),
           [this, alive = QPointer<AddNodeSheetModel>(this), &chain, links]() -> Task<void> {
               const int added = co_await chain.addFromLinks(links);
               // The sheet can be destroyed while the import is awaited. The import itself has
               // finished by then; only the signal and the snack bar are dropped, since both need
               // this object.
               if (!alive) {
                   co_return;
               }
               const AppLocalizations t;
               emit done();
               sources.notify(added < 1 ? t.noValidNodesParsed() : t.nodesAddedCount(added));
           });
}

// The typed fields are kept in the form before the check, so manualForm() holds them after a
// refusal too. True means that a node was built and handed to addManual, whose outcome is not
// awaited here.
bool AddNodeSheetModel::saveManual(const QString &name, const QString &server, const QString &port)
{
    form.name = name;
    form.server = server;
    form.port = port;
    // The flow is cleaned in a copy, so the form on screen keeps showing the "(empty)" choice if
    // saving is refused.
    ManualNodeForm shown = form;
    // The "(empty)" flow is no flow.
    if (shown.choices.value(QStringLiteral("flow")) == AppLocalizations().emptyOption()) {
        shown.choices.remove(QStringLiteral("flow"));
    }
    const auto node = buildManualNode(shown);
    if (!node) {
        sources.notify(node.error());
        return false;
    }
    launch(QStringLiteral("proxy_chain add"), state().read(proxyChainProvider.notifier()).addManual(*node));
    emit done();
    sources.notify(AppLocalizations().savedNodeName(name.trimmed()));
    return true;
}

} // namespace vesk::account
