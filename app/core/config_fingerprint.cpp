#include "core/config_fingerprint.h"

#include <QCryptographicHash>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

Json canonicalJson(const Json &value)
{
    if (value.is_object()) {
        std::vector<std::pair<QString, const Json *>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            entries.emplace_back(QString::fromStdString(it.key()), &it.value());
        }
        // QString compares UTF-16 code units, the order the fingerprint is defined in.
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        Json out = Json::object();
        for (const auto &[key, inner] : entries) {
            out[key.toStdString()] = canonicalJson(*inner);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &inner : value) {
            out.push_back(canonicalJson(inner));
        }
        return out;
    }
    return value;
}

QString configFingerprint(const models::SetupParams &params)
{
    bool tun = false;
    if (params.config.is_object()) {
        const auto section = params.config.find("tun");
        if (section != params.config.end() && section->is_object()) {
            const auto enable = section->find("enable");
            tun = enable != section->end() && enable->is_boolean() && enable->get<bool>();
        }
    }
    // The canonical form of {"config", "tun", "ipv6"} built directly, keys in their sorted order: a copy of the
    // configuration to sort first would cost the memory of another whole profile.
    Json canonical = Json::object();
    canonical["config"] = canonicalJson(params.config);
    canonical["ipv6"] = params.ipv6Intent;
    canonical["tun"] = tun;
    const QByteArray text = json::dump(canonical);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace vesk
