#pragma once

#include "runtime/hook_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vesk {

// What the start-up handed out: every field of each hook struct it filled and each port it installed, with
// whether it was set. The assembled client writes it when asked (VESK_WIRING_FILE) so that a test of the real
// start-up, with nothing injected, can see a hook that was left empty.
class WiringAudit {
public:
    static WiringAudit &instance();

    // Records every field of `hooks` as "<owner>.<field>".
    template <class T> void handOut(const QString &owner, const T &hooks)
    {
        hook_fields::forEach(hooks, [&](std::string_view field, bool set) {
            port(owner + QLatin1Char('.') + QString::fromLatin1(field.data(), qsizetype(field.size())), set);
        });
    }
    // Records one port or sink; a name recorded again takes the later state.
    void port(const QString &name, bool set);

    const QList<std::pair<QString, bool>> &entries() const { return recorded; }
    QStringList missing() const;
    // A JSON object of name to set, written atomically; false when it could not be written.
    bool writeTo(const QString &path) const;
    void clear() { recorded.clear(); }

private:
    QList<std::pair<QString, bool>> recorded;
};

} // namespace vesk
