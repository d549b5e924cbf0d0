#include "runtime/wiring_audit.h"

#include "platform/atomic_file.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

WiringAudit &WiringAudit::instance()
{
    static WiringAudit audit;
    return audit;
}

void WiringAudit::port(const QString &name, bool set)
{
    for (auto &entry : recorded) {
        if (entry.first == name) {
            entry.second = set;
            return;
        }
    }
    recorded.append({name, set});
}

QStringList WiringAudit::missing() const
{
    QStringList names;
    for (const auto &[name, set] : recorded) {
        if (!set) {
            names << name;
        }
    }
    return names;
}

bool WiringAudit::writeTo(const QString &path) const
{
    QJsonObject object;
    for (const auto &[name, set] : recorded) {
        object.insert(name, set);
    }
    // A report for whoever started the client, in a folder of theirs; its failure is returned to the start-up,
    // which says so.
    return platform::writeFileAtomically(path, QJsonDocument(object).toJson(),
                                         {.ownerOnly = false, .createFolder = false, .userData = false})
        .has_value();
}

} // namespace vesk
