#include "runtime/wiring_audit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(object).toJson());
    return file.commit();
}

} // namespace vesk
