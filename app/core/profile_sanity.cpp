#include "core/profile_sanity.h"

#include "common/yaml_to_json.h"
#include "runtime/exceptions.h"
#include "runtime/worker.h"
#include "state/proxy_state.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk {

bool rawConfigHasRealNodes(const Json &config)
{
    if (!config.is_object()) {
        return false;
    }
    const auto providers = config.find("proxy-providers");
    if (providers != config.end() && providers->is_object() && !providers->empty()) {
        return true;
    }
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array()) {
        return false;
    }
    const std::string fallback = apiFallbackProxyName.toString().toStdString();
    return std::any_of(proxies->begin(), proxies->end(), [&](const Json &node) {
        if (!node.is_object()) {
            return false;
        }
        const auto name = node.find("name");
        return name == node.end() || !name->is_string() || name->get_ref<const std::string &>() != fallback;
    });
}

bool configHasRealNodes(const QString &yaml)
{
    try {
        return rawConfigHasRealNodes(YamlToJson::parseAndConvert(yaml.toStdString()));
    } catch (const ProfileTooLargeException &) {
        throw;
    } catch (const FormatException &) {
        // Text that does not parse has no nodes to offer: that is the answer, not an error.
        return false;
    }
}

Task<bool> configHasRealNodesOffThread(QString yaml)
{
    struct Verdict {
        bool realNodes = false;
        // The refusal's text: QtConcurrent would hand our exception back as an anonymous one.
        std::optional<QString> tooLarge;
    };
    // A named future, not a temporary inside co_await: g++ 12 mishandles the lifetime of such temporaries.
    auto checking = QtConcurrent::run([text = std::move(yaml)]() -> Verdict {
        Verdict verdict;
        try {
            verdict.realNodes = configHasRealNodes(text);
        } catch (const ProfileTooLargeException &e) {
            verdict.tooLarge = e.detail();
        } catch (const std::exception &) {
            // Whatever else goes wrong in the conversion (memory) leaves no nodes to offer, as a parse error does.
            verdict.realNodes = false;
        }
        releaseFreedHeap();
        return verdict;
    });
    const Verdict verdict = co_await checking;
    if (verdict.tooLarge) {
        throw ProfileTooLargeException(*verdict.tooLarge);
    }
    co_return verdict.realNodes;
}

QString classifyNonMapProfileText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("empty");
    }
    const QString head = trimmed.left(512);
    const QString lowered = head.toLower();
    if (lowered.startsWith(u"<!doctype") || lowered.startsWith(u"<html") || lowered.contains(u"<body")) {
        return QStringLiteral("html");
    }
    if (head.startsWith(u'{') || head.startsWith(u'[')) {
        return QStringLiteral("json");
    }
    const bool base64Alphabet = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
               c == u'/' || c == u'=' || c.isSpace();
    });
    if (trimmed.size() >= 16 && base64Alphabet) {
        return QStringLiteral("base64");
    }
    return QStringLiteral("text");
}

} // namespace vesk
