#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace vesk::test {

// The environment of a client started by a test: offscreen, with its home, data, settings, cache and
// temporary folders under `home`, and the ready file it writes after its first frame.
inline QProcessEnvironment clientEnvironment(const QString &home, const QString &readyFile = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TEMP"), home);
    if (!readyFile.isEmpty()) {
        env.insert(QStringLiteral("VESK_READY_FILE"), readyFile);
    }
    return env;
}

} // namespace vesk::test
