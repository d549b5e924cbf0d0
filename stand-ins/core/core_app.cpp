/*
 * Stands in for a proxy core that a script can steer: it loads a configuration, brings up the
 * controller and the mixed proxy port, and answers delay, DNS and routing questions from scripted
 * or derived data instead of measuring anything. A script applied with atStart set must come
 * before start(), which reads the ready delay stored from it. Full configurations are parsed
 * before they replace the one in coreModel, while patchGeneral() edits the general settings in
 * place. The proxy's routing callback reads coreModel on each call, so changed rules and modes
 * apply to later lookups without rebuilding the proxy.
 */
#include "core_app.h"

#include "controller_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>

#include <csignal>
#include <cstdlib>
#include <set>

namespace vesk::stub {

namespace {

constexpr size_t maxLoggedRequests = 500;

// A stable pseudo delay per name, so that unscripted nodes answer alike in every run.
int defaultDelay(const std::string &name)
{
    // FNV-1a over the bytes of the name. Not std::hash, whose values may differ between library
    // builds.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        // Plain char may be signed; without the cast, bytes above 127 in UTF-8 names would be
        // sign-extended and hash differently between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // The remainder is 0 to 279, so the delay lies between 20 and 299 and is never 0, which
    // planDelay() pairs with an error status.
    return 20 + static_cast<int>(hash % 280);
}

// A missing key and a value of another kind both give the fallback: "5" and 5.0 are not JSON
// integers, so neither counts as 5.
int intOr(const Json &object, const char *key, int fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// Type names are compared exactly, and an unknown type matches nothing, so route() moves on to the
// next rule.
bool ruleMatches(const RuleEntry &rule, const QString &host, quint16 port)
{
    const QString payload = QString::fromStdString(rule.payload);
    if (rule.type == "Match")
        return true;
    if (rule.type == "Domain")
        return host.compare(payload, Qt::CaseInsensitive) == 0;
    // The dot in the second test keeps the match on a label boundary: "example.com" matches itself
    // and "a.example.com", but not "badexample.com".
    if (rule.type == "DomainSuffix")
        return host.compare(payload, Qt::CaseInsensitive) == 0 || host.endsWith(u'.' + payload, Qt::CaseInsensitive);
    if (rule.type == "DomainKeyword")
        return host.contains(payload, Qt::CaseInsensitive);
    // No name is resolved here: a host that is not a literal IP address gives a null QHostAddress
    // and the rule does not match.
    if (rule.type == "IPCIDR") {
        const QHostAddress address(host);
        return !address.isNull() && address.isInSubnet(QHostAddress::parseSubnet(payload));
    }
    // Parts are separated by "/" and each is a port or an inclusive range. With "80/8000-8100",
    // port 8050 fails the first part (80 to 80) and matches the second.
    if (rule.type == "DstPort") {
        for (const QString &part : payload.split(u'/')) {
            const QStringList range = part.split(u'-');
            const uint low = range.value(0).toUInt();
            const uint high = range.size() > 1 ? range[1].toUInt() : low;
            if (port >= low && port <= high)
                return true;
        }
    }
    return false;
}

} // namespace

CoreApp::CoreApp(CoreOptions options) : opts(std::move(options))
{
    // Single shot, so one script entry causes one event. The crash and busy slots carry values
    // from the script and are connected in applyScript(); the hang slot needs none and is
    // connected once here.
    crashTimer.setSingleShot(true);
    hangTimer.setSingleShot(true);
    busyTimer.setSingleShot(true);
    // The whole process stops, as a core stuck in the kernel or under a debugger: sockets stay open and accept,
    // nothing answers, and the process does not exit until it is killed (or sent SIGCONT).
    connect(&hangTimer, &QTimer::timeout, this, [] { std::raise(SIGSTOP); });
}

// Defined here, where ControllerServer is a complete type, as unique_ptr needs in order to delete
// it.
CoreApp::~CoreApp() = default;

// Blocks the calling thread on purpose: as it runs from busyTimer, the event loop handles no
// request until it returns.
void CoreApp::spin(int forMs)
{
    // As a core working through a large profile: the processor is busy and nothing is answered until the work is
    // done, or until a test says so by writing "stub-release" into the home folder.
    const QString release = QDir(opts.homeDir).filePath(QStringLiteral("stub-release"));
    // A file left from an earlier run would end the wait at once, so it is removed first, and
    // again afterwards for the next run.
    QFile::remove(release);
    QElapsedTimer spent;
    spent.start();
    // volatile keeps the compiler from dropping the additions, whose result nobody reads. The
    // clock and the file are checked once per 200,000 of them.
    volatile quint64 work = 0;
    while (spent.elapsed() < forMs && !QFile::exists(release)) {
        for (int i = 0; i < 200'000; ++i)
            work = work + i;
    }
    QFile::remove(release);
}

QString CoreApp::version()
{
    return QStringLiteral("v1.19.2");
}

bool CoreApp::start()
{
    CoreLog &log = CoreLog::instance();
    QByteArray text = opts.configText;
    if (!opts.configFromText) {
        QFile file(opts.configPath);
        if (!file.open(QIODevice::ReadOnly))
            log.fatal(QStringLiteral("Parse config error: open %1: no such file or directory").arg(opts.configPath));
        text = file.readAll();
        if (text.isEmpty())
            log.fatal(QStringLiteral("Parse config error: configuration file %1 is empty").arg(opts.configPath));
    }
    // Text that does not parse, or whose top level is a list or a plain value, skips this line and
    // goes straight to the error from parseCoreConfig().
    const auto shape = yamlToJson(text);
    if (shape && (shape->is_object() || shape->is_null()))
        log.info(QStringLiteral("Start initial configuration in progress"));
    QElapsedTimer elapsed;
    elapsed.start();
    auto config = parseCoreConfig(text, opts.homeDir);
    // The code below dereferences config, so it relies on fatal() not returning.
    if (!config)
        log.fatal(QStringLiteral("Parse config error: ") + config.error());
    log.info(QStringLiteral("Geodata Loader mode: memconservative"));
    log.info(QStringLiteral("Geosite Matcher implementation: succinct"));
    log.info(QStringLiteral("Initial configuration complete, total time: %1ms").arg(elapsed.elapsed()));

    // An option that is set wins over the configuration, even when set to an empty string, which
    // leaves the TCP controller off. These values are read here because apply() below takes the
    // configuration by move.
    const QString address = opts.externalController.value_or(QString::fromStdString(config->externalController));
    currentSecret = opts.secret.value_or(QString::fromStdString(config->secret));
    const std::string levelName = config->general["log-level"].get<std::string>();
    coreModel.apply(std::move(*config));

    // The controller comes up before proxies and listeners are in place, as in the core.
    if (!address.isEmpty()) {
        controller = std::make_unique<ControllerServer>(*this);
        const QString error = controller->listen(address);
        if (error.isEmpty())
            log.info(QStringLiteral("RESTful API listening at: %1").arg(controller->boundAddress()));
        else
            log.error(QStringLiteral("External controller listen error: %1").arg(error));
    }
    // Shares the controller made for TCP, or makes one if no address was given. A listen error on
    // either is logged and start-up goes on.
    if (opts.externalControllerUnix) {
        if (!controller)
            controller = std::make_unique<ControllerServer>(*this);
        const QString error = controller->listenUnix(*opts.externalControllerUnix);
        if (error.isEmpty())
            log.info(QStringLiteral("RESTful API unix listening at: %1").arg(*opts.externalControllerUnix));
        else
            log.error(QStringLiteral("External controller unix listen error: %1").arg(error));
    }
    // Set after the messages above, so that a configured level such as "error" does not hide the
    // start-up lines.
    log.setLevel(logLevelFromName(QString::fromStdString(levelName)).value_or(LogLevel::Info));
    // Until becomeReady() runs, reloads and patches change the model but leave the listeners
    // alone; it then picks up the port in force at that moment.
    if (readyAfterMs > 0) {
        ready = false;
        QTimer::singleShot(readyAfterMs, this, &CoreApp::becomeReady);
    } else {
        becomeReady();
    }
    return true;
}

void CoreApp::becomeReady()
{
    ready = true;
    applyListeners(true);
}

// With `first` set the port is applied even if it equals the stored one, as nothing has been
// opened yet. Later calls return early on an unchanged port, so a reload does not disturb the
// running listener.
void CoreApp::applyListeners(bool first)
{
    const Json &general = coreModel.general();
    const int port = general["mixed-port"].is_number_integer() ? general["mixed-port"].get<int>() : 0;
    if (!first && port == mixedPort)
        return;
    mixedPort = static_cast<quint16>(port);
    if (!mixed)
        mixed = std::make_unique<MixedProxy>(trafficStats,
                                             [this](const QString &host, quint16 p) { return route(host, p); });
    // A port that is 0 or not an integer in the configuration ends up here and switches the proxy
    // off.
    if (port <= 0 || port > 65535) {
        mixed->close();
        return;
    }
    // Bound to loopback whatever allow-lan says: the stand-in forwards anywhere and must not serve the network.
    const QString error = mixed->listen(static_cast<quint16>(port));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    if (error.isEmpty()) {
        CoreLog::instance().info(QStringLiteral("Mixed(http+socks) proxy listening at: %1").arg(address));
    } else {
        CoreLog::instance().error(
            QStringLiteral("Start Mixed(http+socks) server error: listen tcp %1: bind: %2").arg(address, error));
    }
}

// Does nothing when the configuration was passed as text, as there is no file to read again.
// Errors are logged rather than fatal, and the running configuration stays.
void CoreApp::reloadFromFile()
{
    if (opts.configFromText)
        return;
    QFile file(opts.configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        CoreLog::instance().error(
            QStringLiteral("Parse config error: open %1: no such file or directory").arg(opts.configPath));
        return;
    }
    if (const auto err = applyConfigText(file.readAll()))
        CoreLog::instance().error(QStringLiteral("Parse config error: ") + *err);
}

// Returns the parse error, or nullopt on success. Parsing comes before any change, so a bad text
// leaves model, secret and log level as they were. The controller address is not looked at: the
// controller keeps the listeners it got in start().
std::optional<QString> CoreApp::applyConfigText(const QByteArray &text)
{
    auto config = parseCoreConfig(text, opts.homeDir);
    if (!config)
        return config.error();
    // A secret given as an option outlives reloads; otherwise the new configuration replaces it.
    if (!opts.secret)
        currentSecret = QString::fromStdString(config->secret);
    const std::string levelName = config->general["log-level"].get<std::string>();
    coreModel.apply(std::move(*config));
    CoreLog::instance().setLevel(logLevelFromName(QString::fromStdString(levelName)).value_or(LogLevel::Info));
    if (ready)
        applyListeners(false);
    return std::nullopt;
}

// Checks the whole patch first and applies it in a second pass, so false means nothing changed:
// {"mixed-port": 7890, "mode": "fast"} leaves the port alone too. Null values count as absent, and
// unknown keys are ignored.
bool CoreApp::patchGeneral(const Json &patch)
{
    if (!patch.is_object())
        return false;
    static const std::set<std::string> ints{"port", "socks-port", "redir-port", "tproxy-port", "mixed-port"};
    static const std::set<std::string> bools{"allow-lan", "ipv6", "sniffing", "tcp-concurrent"};
    static const std::set<std::string> strings{"ss-config",    "vmess-config", "tcptun-config", "udptun-config",
                                               "bind-address", "mode",         "log-level",     "interface-name"};
    static const std::set<std::string> lists{"skip-auth-prefixes", "lan-allowed-ips", "lan-disallowed-ips"};
    static const std::set<std::string> objects{"tun", "tuic-server"};
    // Decoding fails as a whole on a value of the wrong kind, so nothing is applied then.
    for (const auto &[key, value] : patch.items()) {
        if (value.is_null())
            continue;
        if ((ints.contains(key) && !value.is_number_integer()) || (bools.contains(key) && !value.is_boolean()) ||
            (strings.contains(key) && !value.is_string()) || (lists.contains(key) && !value.is_array()) ||
            (objects.contains(key) && !value.is_object()))
            return false;
    }
    if (const auto mode = patch.find("mode"); mode != patch.end() && mode->is_string()) {
        // Any letter case is accepted, and the lower-case form is stored below because route()
        // compares with "direct" and "global" exactly.
        const QString m = QString::fromStdString(mode->get<std::string>()).toLower();
        if (m != u"rule" && m != u"global" && m != u"direct")
            return false;
    }
    std::optional<LogLevel> level;
    if (const auto l = patch.find("log-level"); l != patch.end() && l->is_string()) {
        level = logLevelFromName(QString::fromStdString(l->get<std::string>()));
        if (!level)
            return false;
    }
    Json &general = coreModel.general();
    for (const auto &[key, value] : patch.items()) {
        if (value.is_null())
            continue;
        if (key == "mode") {
            general["mode"] = QString::fromStdString(value.get<std::string>()).toLower().toStdString();
        } else if (key == "tun") {
            // "enable" is a plain boolean in the core's patch type: a tun object without it switches TUN off.
            Json &tun = general["tun"];
            // Merges key by key, so tun settings the patch does not name keep their values, apart
            // from "enable" below.
            for (const auto &[k, v] : value.items())
                tun[k] = v;
            tun["enable"] = value.contains("enable") && value["enable"].is_boolean() && value["enable"].get<bool>();
        } else if (key == "tuic-server") {
            general["tuic-server"].update(value);
        } else if (ints.contains(key) || bools.contains(key) || strings.contains(key) || lists.contains(key)) {
            // Only settings the model already holds are replaced; a patch adds no new key here.
            if (general.contains(key))
                general[key] = value;
        }
    }
    if (level)
        CoreLog::instance().setLevel(*level);
    if (ready)
        applyListeners(false);
    return true;
}

// The plan holds the time to wait, the delay to report and an error status, 0 meaning success. A
// script entry is looked up by the name itself, then by the leaf the model gives for it, then
// under "*", so the most specific one wins.
DelayPlan CoreApp::planDelay(const std::string &name, qint64 timeoutMs) const
{
    if (timeoutMs <= 0)
        return {0, 0, 504};
    const int timeout = static_cast<int>(timeoutMs);
    auto script = delayScript.find(name);
    if (script == delayScript.end())
        script = delayScript.find(coreModel.leaf(name));
    if (script == delayScript.end())
        script = delayScript.find("*");
    if (script != delayScript.end()) {
        const Json &s = script->second;
        if (s.contains("status")) {
            // Any status other than 504 becomes 503. The wait is capped at the timeout, so the
            // answer is never planned later than that.
            const int status = intOr(s, "status", 503) == 504 ? 504 : 503;
            return {std::min(intOr(s, "wait", 0), timeout), 0, status};
        }
        // The delay is really waited for: "slow" 3000 gives {3000, 3000, 0} with a timeout of
        // 5000, but {2000, 0, 504} with 2000. A "slow" of 0 reports 1, as 0 would not read as a
        // success.
        if (s.contains("slow")) {
            const int slow = intOr(s, "slow", 0);
            if (slow >= timeout)
                return {timeout, 0, 504};
            return {slow, std::max(slow, 1), 0};
        }
        // Reported at once without waiting. A missing, zero or negative delay means the node
        // failed.
        const int delay = intOr(s, "delay", 0);
        return delay > 0 ? DelayPlan{0, delay, 0} : DelayPlan{0, 0, 503};
    }
    // Unscripted names: an unknown leaf and the types listed fail with 503. The delay is derived
    // from the leaf's name, so a group reports the same value as the node it resolves to.
    const ProxyEntry *leaf = coreModel.find(coreModel.leaf(name));
    if (!leaf || leaf->type == "Reject" || leaf->type == "RejectDrop" || leaf->type == "Pass" ||
        leaf->type == "Compatible")
        return {0, 0, 503};
    return {0, defaultDelay(leaf->name), 0};
}

// The script goes before the configured hosts, and both before the built-in localhost. A name
// scripted with an empty list returns no addresses, even if hosts has an entry for it. Unknown
// names also give an empty list.
std::vector<std::string> CoreApp::dnsAnswers(const std::string &host) const
{
    if (const auto it = dnsScript.find(host); it != dnsScript.end())
        return it->second;
    const auto &hosts = coreModel.config().hosts;
    if (const auto it = hosts.find(host); it != hosts.end())
        return {it->second};
    if (host == "localhost")
        return {"127.0.0.1", "::1"};
    return {};
}

// Each section is optional and skipped when missing or of the wrong kind. Scripts build on one
// another: what a later one does not mention stays, and a delay or failure entry that is not an
// object, such as null, removes the earlier one.
void CoreApp::applyScript(const Json &script, bool atStart)
{
    if (const auto delays = script.find("delays"); delays != script.end() && delays->is_object()) {
        for (const auto &[name, entry] : delays->items()) {
            if (entry.is_object())
                delayScript[name] = entry;
            else
                delayScript.erase(name);
        }
    }
    if (const auto tick = script.find("tickMs"); tick != script.end() && tick->is_number_integer())
        streamTickMs = std::max(1, tick->get<int>());
    if (const auto list = script.find("failures"); list != script.end() && list->is_object()) {
        for (const auto &[route, entry] : list->items()) {
            if (!entry.is_object()) {
                failures.erase(route);
                continue;
            }
            failures[route] = {intOr(entry, "status", 500),
                               QString::fromStdString(entry.value("message", std::string("scripted failure")))};
        }
    }
    // A missing key keeps the current error, while a present one that is not a string, such as
    // null, clears it.
    if (const auto geo = script.find("geoUpdateError"); geo != script.end())
        geoError = geo->is_string() ? std::optional(QString::fromStdString(geo->get<std::string>())) : std::nullopt;
    if (const auto dns = script.find("dnsAnswers"); dns != script.end() && dns->is_object()) {
        for (const auto &[name, list] : dns->items()) {
            std::vector<std::string> addresses;
            for (const Json &a : list)
                if (a.is_string())
                    addresses.push_back(a.get<std::string>());
            dnsScript[name] = addresses;
        }
    }
    // Only useful before start(), which reads readyAfterMs once. Without the key it becomes 0 and
    // the app is ready straight away.
    if (atStart) {
        if (const auto output = script.find("startupOutput"); output != script.end() && output->is_object()) {
            for (const char *stream : {"stdout", "stderr"}) {
                const auto lines = output->find(stream);
                if (lines == output->end() || !lines->is_array())
                    continue;
                for (const Json &line : *lines) {
                    const QString text =
                        QString::fromStdString(line.is_string() ? line.get<std::string>() : line.dump());
                    std::string_view(stream) == "stdout" ? printOut(text + u'\n') : printErr(text + u'\n');
                }
            }
        }
        readyAfterMs = std::max(0, intOr(script, "proxiesReadyAfterMs", 0));
    }
    if (const auto crash = script.find("crash"); crash != script.end() && crash->is_object()) {
        const int code = intOr(*crash, "code", 1);
        const QString text = QString::fromStdString(crash->value("stderr", std::string()));
        // Drops the slot of an earlier script, which would otherwise fire first with its old code
        // and text. The new values are captured by copy because the script may be gone when the
        // timer fires.
        crashTimer.disconnect();
        connect(&crashTimer, &QTimer::timeout, this, [code, text] {
            if (!text.isEmpty())
                printErr(text.endsWith(u'\n') ? text : text + u'\n');
            // A crash ends the process at once: no tidying up, no exit handlers (a leak check at exit takes
            // seconds while streams are open, which a crashing core would not spend).
            std::_Exit(code);
        });
        // Even with 0 ms the slot runs from the event loop, so this function finishes the rest of
        // the script first. Starting a running timer restarts it.
        crashTimer.start(std::max(0, intOr(*crash, "afterMs", 0)));
    }
    if (const auto hang = script.find("hang"); hang != script.end() && hang->is_object())
        hangTimer.start(std::max(0, intOr(*hang, "afterMs", 0)));
    if (const auto busy = script.find("busy"); busy != script.end() && busy->is_object()) {
        const int forMs = std::max(0, intOr(*busy, "forMs", 0));
        // Without this, the slots of earlier scripts would stay connected and one timeout would
        // run spin() several times in a row.
        busyTimer.disconnect();
        connect(&busyTimer, &QTimer::timeout, this, [this, forMs] { spin(forMs); });
        busyTimer.start(std::max(0, intOr(*busy, "afterMs", 0)));
    }
    if (const auto logs = script.find("logs"); logs != script.end() && logs->is_array()) {
        for (const Json &line : *logs) {
            if (line.is_string()) {
                CoreLog::instance().info(QString::fromStdString(line.get<std::string>()));
                continue;
            }
            const auto level = logLevelFromName(QString::fromStdString(line.value("level", std::string("info"))));
            CoreLog::instance().write(level.value_or(LogLevel::Info),
                                      QString::fromStdString(line.value("payload", std::string())));
        }
    }
    // Added to the connections already there, not put in their place.
    if (const auto connections = script.find("connections"); connections != script.end() && connections->is_array())
        for (const Json &c : *connections)
            trafficStats.add(TrafficStats::fromScript(c));
}

// The key is method, space and path, as in the script's "failures": "GET" and "/rules" look up
// "GET /rules". nullopt means the request is to be handled normally.
std::optional<std::pair<int, QString>> CoreApp::scriptedFailure(const QByteArray &method, const QByteArray &path) const
{
    const auto it = failures.find((method + ' ' + path).toStdString());
    if (it == failures.end())
        return std::nullopt;
    return it->second;
}

// The entry must be an object or null, since "seq" is set on it as a key. When the 501st entry
// arrives the oldest is dropped, and the others keep their numbers.
void CoreApp::recordRequest(const Json &entry)
{
    // Numbered, so a reader can tell what came after a point even once the oldest entries have been dropped.
    Json numbered = entry;
    numbered["seq"] = ++recordedRequests;
    requests.push_back(std::move(numbered));
    while (requests.size() > maxLoggedRequests)
        requests.pop_front();
}

Json CoreApp::requestLog() const
{
    // Made an array explicitly, so an empty log is [] and not null. Entries run from oldest to
    // newest.
    Json list = Json::array();
    for (const Json &entry : requests)
        list.push_back(entry);
    return list;
}

// Returns the proxy chain with the type and payload of the rule that chose it, both empty when no
// rule did. Rules are tried in order and the first match wins, so a "Match" rule hides those after
// it. Modes other than "direct" and "global" use the rules, and DIRECT is taken when none matches.
RouteDecision CoreApp::route(const QString &host, quint16 port) const
{
    const Json &general = coreModel.config().general;
    const std::string mode = general["mode"].is_string() ? general["mode"].get<std::string>() : "rule";
    if (mode == "direct")
        return {{"DIRECT"}, "", ""};
    if (mode == "global")
        return {coreModel.chain("GLOBAL"), "", ""};
    for (const RuleEntry &rule : coreModel.config().rules)
        if (ruleMatches(rule, host, port))
            return {coreModel.chain(rule.proxy), rule.type, rule.payload};
    return {{"DIRECT"}, "", ""};
}

} // namespace vesk::stub
