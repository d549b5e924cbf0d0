/*
 * Fetches the configuration document straight from a list of source URLs and hands the first
 * usable one to an apply step. run() starts fetchOne() for the listed sources together; each gets
 * a body, decodes it, brings it to the form with "panels" and yields a document or none. A shared
 * race record collects the results and picks the winner by source order, not by speed. Network,
 * key, apply and report are reached through DirectFetchPorts. Failure classes and the reached
 * count gather in the object, which a shared_ptr must own because slow sources can outlive run().
 */
#include "account/features/initialization/direct_config_fetch.h"

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/config/oss_mode.h"
#include "account/config/remote_config_manager.h"
#include "common/constant.h"
#include "log/crash_reporter.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/delete_later.h"
#include "runtime/exceptions.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "state/http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace vesk::account {
namespace {

const FileLogger fallbackLog(QStringLiteral("initialization_provider"));

// Short name of a source for the log: the host alone, so path and query stay out of it. Text
// without a host is cut to its first 20 characters.
QString sourceLabel(const QString &url)
{
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.host().isEmpty()) {
        return parsed.host();
    }
    return url.left(20);
}

// Rethrows the stored exception to sort it by type; the first matching handler wins. What has no
// handler of its own, such as the std::runtime_error from normalise(), ends as "fetch_error".
// These strings reach the issue report.
QString failureClassOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return QStringLiteral("timeout");
    } catch (const HandshakeException &) {
        return QStringLiteral("tls_error");
    } catch (const SocketException &) {
        return QStringLiteral("network_error");
    } catch (const FormatException &) {
        return QStringLiteral("invalid_config");
    } catch (const nlohmann::json::parse_error &) {
        return QStringLiteral("invalid_config");
    } catch (...) {
        return QStringLiteral("fetch_error");
    }
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A direct GET: no proxy, certificates verified, 12 s for the head and 8 s for the body.
Task<DirectFetchAnswer> directGet(QString url)
{
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Redirects are followed, but not from https down to http.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    enforceStrictTls(manager.get());
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    // The handlers below write into this frame: they die with it, whatever the reply still emits afterwards.
    FrameScope scope;
    QNetworkReply *reply = scope.adoptReply(manager->get(request));
    // Tells an abort by the timer from other endings of the reply, which would otherwise look
    // alike after the await.
    bool timedOut = false;
    Timer &timer = scope.timer();
    timer.start(std::chrono::seconds(12), [&timedOut, reply] {
        timedOut = true;
        abortUnlessEnded(reply);
    });
    // Once the head has arrived, the 12 s limit gives way to a fresh 8 s limit for the body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, scope.context(), [&timer, &timedOut, reply] {
        timer.start(std::chrono::seconds(8), [&timedOut, reply] {
            timedOut = true;
            abortUnlessEnded(reply);
        });
    });
    co_await reply;
    timer.stop();
    // Must come before the status check: an abort during the body leaves the status already set,
    // so a cut body would pass as an answer.
    if (timedOut) {
        throw TimeoutException(QStringLiteral("direct configuration fetch timed out"));
    }
    // A status means that a server answered, so a 404 is returned as an answer and judged by
    // fetchOne(). Without one the transfer itself failed and an exception is thrown, with TLS
    // handshake errors kept apart for the failure class.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto error = reply->error();
        if (error == QNetworkReply::SslHandshakeFailedError) {
            throw HandshakeException(reply->errorString());
        }
        throw SocketException(reply->errorString());
    }
    co_return DirectFetchAnswer{status.toInt(), reply->readAll()};
}

} // namespace

DirectFetchPorts defaultDirectFetchPorts()
{
    DirectFetchPorts ports;
    // The mode is read when the port is called, not when the ports are built, so a later change of
    // mode takes effect on the next run. If the list for mode 1 can't be produced, the result is
    // an empty list, which run() reports as "no_sources".
    ports.sources = [] {
        if (OssModeManager::currentMode() == 1) {
            try {
                return deobfuscateOssUrls();
            } catch (...) {
                return QStringList();
            }
        }
        QStringList urls;
        for (const QString &url : BuildConfigValues::fromBuild().ossUrls) {
            if (!url.isEmpty()) {
                urls << url;
            }
        }
        return urls;
    };
    ports.key = [] {
        if (OssModeManager::currentMode() == 1) {
            return QString::fromUtf8(builtinAltXorKey());
        }
        return defaultXorKey();
    };
    ports.get = &directGet;
    ports.apply = [](Json document) -> Task<void> { co_await BoardConfig::loadParsedConfig(std::move(document)); };
    ports.reportIssue = [](const QString &issue, const QString &detail, const QMap<QString, QString> &tags) {
        CrashReporter::reportIssue(issue, detail, tags);
    };
    return ports;
}

DirectConfigFetch::DirectConfigFetch(DirectFetchPorts ports) : ports(std::move(ports)) {}

// Keeps each class once, in order of first appearance. Two sources that both answer 404 leave a
// single "http_404", so the length of the list is no count of failed sources.
void DirectConfigFetch::addFailure(const QString &failureClass)
{
    if (!failures.contains(failureClass)) {
        failures << failureClass;
    }
}

Json DirectConfigFetch::decode(const QByteArray &body, const QString &key)
{
    // Trimmed first because the strict base64 decoding below refuses stray characters, and a
    // trailing newline would be enough to fail it.
    const QByteArray trimmed = body.trimmed();
    if (std::expected<Json, QString> plain = json::parse(QByteArrayView(trimmed))) {
        return std::move(*plain);
    }
    // Not plain JSON: the encoded form.
    if (key.isEmpty()) {
        throw FormatException(QStringLiteral("Encrypted config requires XOR_KEY"));
    }
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw FormatException(QStringLiteral("invalid base64 (decode failed)"));
    }
    QByteArray bytes = *decoded;
    const QByteArray keyBytes = key.toUtf8();
    // The key repeats over the data by bytes, not characters: with a 3-byte key, byte 4 is
    // combined with key byte 4 % 3 = 1. XOR undoes itself, so the same loop would also encode.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ keyBytes[i % keyBytes.size()]);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() works lazily; storing into a QString runs it, and hasError() has a result only
    // after that. Stateless makes a sequence cut off at the end count as an error too.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        throw FormatException(QStringLiteral("invalid UTF-8 after decode"));
    }
    std::expected<Json, QString> decodedJson = json::parse(text);
    if (!decodedJson) {
        throw FormatException(QStringLiteral("decoded text is no JSON: ") + decodedJson.error());
    }
    return std::move(*decodedJson);
}

// With "domains" ["a", "b"] and "panel_type" "x", the result gains "panelType" "x" and "panels"
// {"x": [{"url": "a", "description": "a"}, {"url": "b", "description": "b"}]}. An existing
// "panels" is replaced. An empty "domains" gives an empty list, which hasPanels() then refuses.
Json DirectConfigFetch::normalise(Json document)
{
    if (!document.contains("domains")) {
        return document;
    }
    const Json &domains = document["domains"];
    if (!domains.is_array()) {
        throw std::runtime_error("\"domains\" is not a list");
    }
    std::string type = "vuzuzi";
    if (document.contains("panel_type") && document["panel_type"].is_string() &&
        !document["panel_type"].get<std::string>().empty()) {
        type = document["panel_type"].get<std::string>();
    }
    Json entries = Json::array();
    for (const Json &address : domains) {
        // An entry that is not a string is taken as its JSON text, so the number 5 becomes "5".
        const std::string text = address.is_string() ? address.get<std::string>() : address.dump();
        entries.push_back(Json{{"url", text}, {"description", text}});
    }
    Json panels = Json::object();
    panels[type] = entries;
    document["panelType"] = type;
    document["panels"] = panels;
    return document;
}

// One non-empty list is enough: {"a": [], "b": [{}]} passes, {"a": []} does not. The entries
// themselves are not checked.
bool DirectConfigFetch::hasPanels(const Json &document)
{
    const auto found = document.find("panels");
    if (found == document.end() || !found->is_object()) {
        return false;
    }
    for (const auto &[type, list] : found->items()) {
        if (list.is_array() && !list.empty()) {
            return true;
        }
    }
    return false;
}

// Turns each way of failing into a recorded class and an empty result, so run() can treat a failed
// source as a finished one. Exceptions from the port, the decoding and normalise() all end in the
// handler at the bottom.
Task<std::optional<Json>> DirectConfigFetch::fetchOne(QString url)
{
    const QString label = sourceLabel(url);
    fallbackLog.info(QStringLiteral("[Fallback] 直连: ") + label);
    try {
        const DirectFetchAnswer answer = co_await ports.get(url);
        if (answer.status != 200) {
            addFailure(QStringLiteral("http_") + QString::number(answer.status));
            fallbackLog.warning(QStringLiteral("[Fallback] ") + label + QStringLiteral(" HTTP ") +
                                QString::number(answer.status));
            co_return std::nullopt;
        }
        // Counts a source as soon as it answers 200, even if its body turns out to be useless.
        ++reached;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(answer.body);
        if (utf8.hasError()) {
            throw FormatException(QStringLiteral("invalid UTF-8 body"));
        }
        if (text.trimmed().isEmpty()) {
            addFailure(QStringLiteral("empty_response"));
            fallbackLog.warning(QStringLiteral("[Fallback] ") + label + QStringLiteral(" 空响应"));
            co_return std::nullopt;
        }
        const QString key = ports.key ? ports.key() : QString();
        Json document;
        try {
            document = decode(answer.body, key);
        } catch (const FormatException &e) {
            // A missing key leaves two classes: this one, and "invalid_config" from the outer
            // handler after the rethrow.
            if (QString::fromUtf8(e.what()).contains(QStringLiteral("requires XOR_KEY"))) {
                addFailure(QStringLiteral("missing_xor_key"));
            }
            throw;
        }
        if (!document.is_object()) {
            throw FormatException(QStringLiteral("the document is no JSON object"));
        }
        // Names of the top-level keys go to the log, not their values. They are taken before
        // normalise() adds its own.
        QStringList keys;
        for (const auto &[name, value] : document.items()) {
            keys << QString::fromStdString(name);
        }
        fallbackLog.info(QStringLiteral("[Fallback] ") + label + QStringLiteral(" 解密成功: ") +
                         keys.join(QStringLiteral(", ")));
        document = normalise(std::move(document));
        if (!hasPanels(document)) {
            addFailure(QStringLiteral("empty_panels"));
            fallbackLog.warning(QStringLiteral("[Fallback] ") + label +
                                QStringLiteral(" 解密成功但 panels 为空，视为废数据，尝试下一个"));
            co_return std::nullopt;
        }
        co_return document;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        addFailure(failureClassOf(error));
        const QString text = describe(error);
        // This test picks the wording and level of the log line; the failure class has already
        // been recorded from the exception type.
        if (text.contains(QStringLiteral("FormatException")) || text.contains(QStringLiteral("decode"))) {
            fallbackLog.error(QStringLiteral("[Fallback] ") + label +
                              QStringLiteral(" 解密/解析失败（XOR 密钥不匹配或文件内容异常）: ") + scrubForLog(text));
        } else {
            fallbackLog.warning(QStringLiteral("[Fallback] ") + label + QStringLiteral(" 网络请求失败: ") +
                                scrubForLog(text));
        }
        co_return std::nullopt;
    }
}

Task<std::optional<int>> DirectConfigFetch::run()
{
    const QStringList sources = ports.sources ? ports.sources() : QStringList();
    // Read here for the log, which shows its length and not its text, and for the report; each
    // fetchOne() asks the port again.
    const QString key = ports.key ? ports.key() : QString();
    fallbackLog.info(QStringLiteral("[Fallback] XOR_KEY: ") +
                     (key.isEmpty()
                          ? QStringLiteral("⚠️ 未注入(空)")
                          : QStringLiteral("✅ 已注入(") + QString::number(key.size()) + QStringLiteral("字符)")));
    if (sources.isEmpty()) {
        fallbackLog.warning(QStringLiteral("[Fallback] 未配置任何 OSS_URL（构建时未注入），无法直连"));
        if (ports.reportIssue) {
            ports.reportIssue(QStringLiteral("oss_config_unreachable"), QStringLiteral("no_sources"),
                              {{QStringLiteral("oss_sources"), QStringLiteral("0")},
                               {QStringLiteral("oss_xor_key"),
                                key.isEmpty() ? QStringLiteral("absent") : QStringLiteral("present")}});
        }
        co_return std::nullopt;
    }
    fallbackLog.info(QStringLiteral("[Fallback] OSS URLs: ") + QString::number(sources.size()) +
                     QStringLiteral(" 个 (并发竞速)"));

    // Every source at once; the first usable one in source order wins as soon as all before it have failed.
    struct Race {
        // Two levels of optional: an empty outer one means the source is still out, an empty inner
        // one that it finished without a usable document.
        std::vector<std::optional<std::optional<Json>>> results;
        std::shared_ptr<vesk::detail::SharedOutcome<int>> decided =
            std::make_shared<vesk::detail::SharedOutcome<int>>();
        bool settled = false;
    };
    auto race = std::make_shared<Race>();
    // Sized in full before the first start. If the list grew with the loop, a source failing at
    // once could find only finished slots and settle on -1 before the others had begun.
    race->results.resize(static_cast<size_t>(sources.size()));
    // Runs after each finished source. With three sources, a document from the second waits while
    // the first is out; when the first fails, index 1 wins without the third. `settled` keeps late
    // finishers from setting the value twice.
    const auto decide = [race] {
        if (race->settled) {
            return;
        }
        for (size_t i = 0; i < race->results.size(); ++i) {
            if (!race->results[i]) {
                return; // an earlier source is still out
            }
            if (*race->results[i]) {
                race->settled = true;
                race->decided->setValue(static_cast<int>(i));
                return;
            }
        }
        race->settled = true;
        race->decided->setValue(-1);
    };
    std::vector<Task<void>> running;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // Captures nothing on purpose: captures would live in `one`, which dies at the end of this
        // loop pass while the coroutine may still be suspended. Parameters are kept in the
        // coroutine's own frame, and `self` keeps the object alive.
        auto one = [](std::shared_ptr<DirectConfigFetch> self, QString url, size_t index, std::shared_ptr<Race> r,
                      std::function<void()> check) -> Task<void> {
            std::optional<Json> result = co_await self->fetchOne(url);
            r->results[index].emplace(std::move(result));
            check();
        };
        running.push_back(one(shared_from_this(), sources[i], static_cast<size_t>(i), race, decide));
    }
    const int winner = co_await vesk::detail::SharedOutcome<int>::wait(race->decided);
    // The later sources run on to their own limits; nothing they bring is used.
    for (Task<void> &task : running) {
        task.detach(QStringLiteral("direct configuration source"));
    }
    if (winner >= 0) {
        Json document = **race->results[static_cast<size_t>(winner)];
        int panels = 0;
        // Counted before the document is moved into apply(). An exception from apply() leaves
        // run(), and no other source is tried.
        for (const auto &[type, list] : document["panels"].items()) {
            panels += list.is_array() ? static_cast<int>(list.size()) : 0;
        }
        co_await ports.apply(std::move(document));
        fallbackLog.info(QStringLiteral("[Fallback] ✅ 注入面板URL: ") + QString::number(panels) +
                         QStringLiteral("（来自 OSS_URL_") + QString::number(winner + 1) + QStringLiteral("）"));
        co_return winner + 1;
    }
    fallbackLog.warning(
        QStringLiteral("[Fallback] 所有 OSS URL 均失败（请检查：1.OSS文件是否已上传 2.XOR密钥是否与加密时一致 "
                       "3.OSS地址是否可访问 4.panels 是否为空）"));
    // Failures arrive in finishing order, which varies. Sorting gives the same set the same text:
    // two sources failing with "timeout" and "http_404" always yield "sources=2|http_404,timeout".
    QStringList sorted = failures;
    sorted.sort();
    const QString joined = sorted.join(u',');
    if (ports.reportIssue) {
        ports.reportIssue(QStringLiteral("oss_config_unreachable"),
                          QStringLiteral("sources=") + QString::number(sources.size()) + u'|' + joined,
                          {{QStringLiteral("oss_sources"), QString::number(sources.size())},
                           {QStringLiteral("oss_reached"), QString::number(reached)},
                           {QStringLiteral("oss_failures"), joined},
                           {QStringLiteral("oss_xor_key"), QStringLiteral("present")}});
    }
    co_return std::nullopt;
}

} // namespace vesk::account
