#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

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

// The client and its core under a folder of one test's own. Before it starts its core the client ends every
// process running its core's executable file, as it ends a stray core of an earlier run; clients of tests run side
// by side would end each other's cores (a configuration check cut off after it printed success). Linked, not copied,
// where the build folder's file system allows: a linked name is a file of its own to the process table.
class IsolatedClient {
public:
    IsolatedClient() : folder(qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/../isolated-XXXXXX"))
    {
        const QDir bin(qEnvironmentVariable("VESK_TEST_BIN_DIR"));
        for (const QString &name : bin.entryList(QDir::Files | QDir::Executable)) {
            const QString from = bin.filePath(name);
            const QString to = QDir(folder.path()).filePath(name);
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
                !QFile::copy(from, to)) {
                failed = true;
            }
        }
    }

    bool isValid() const { return folder.isValid() && !failed; }
    QString program() const { return QDir(folder.path()).filePath(QStringLiteral("Vesk")); }

private:
    QTemporaryDir folder;
    bool failed = false;
};

// The processes a client started: the children listed for its main thread.
inline QList<qint64> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> out;
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray &part : file.readAll().split(' ')) {
        if (!part.trimmed().isEmpty()) {
            out << part.trimmed().toLongLong();
        }
    }
    return out;
}

} // namespace vesk::test
