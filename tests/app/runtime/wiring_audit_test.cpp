/*
 * Checks that a struct of hooks can be walked field by field and that an audit fed from it names
 * the hooks left empty. One test drives both halves: it walks a partly filled struct, hands that
 * struct to the audit, records one port again and reads the result back from the JSON file. The
 * later counts depend on the earlier calls, so their order matters.
 */
#include "runtime/wiring_audit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vesk {
namespace {

struct SampleHooks {
    std::function<void()> startCheck;
    std::shared_ptr<int> core;
    std::function<int(int)> refresh;
    int *raw = nullptr;
    // Plain values are not hooks: they count as set whatever they hold.
    int limit = 0;
    QString label;
};

namespace outer {
struct Owner {
    struct Hooks {
        std::function<void()> only;
    };
};
} // namespace outer

TEST(WiringAudit, WalksEveryFieldByNameInOrder)
{
    static_assert(hook_fields::count<SampleHooks>() == 6);
    SampleHooks hooks;
    hooks.refresh = [](int v) { return v; };
    int target = 0;
    // Only refresh and raw are filled, so startCheck and core are the two Sample entries expected
    // in missing().
    hooks.raw = &target;
    QStringList seen;
    hook_fields::forEach(hooks, [&](std::string_view name, bool set) {
        seen << QString::fromLatin1(name.data(), qsizetype(name.size())) + (set ? u'+' : u'-');
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("startCheck-"), QStringLiteral("core-"), QStringLiteral("refresh+"),
                                 QStringLiteral("raw+"), QStringLiteral("limit+"), QStringLiteral("label+")}));

    WiringAudit audit;
    audit.handOut(QStringLiteral("Owner::Hooks"), outer::Owner::Hooks{});
    audit.handOut(QStringLiteral("Sample"), hooks);
    EXPECT_EQ(audit.missing(), QStringList({QStringLiteral("Owner::Hooks.only"), QStringLiteral("Sample.startCheck"),
                                            QStringLiteral("Sample.core")}));
    // A port recorded again takes its later state and keeps its place.
    audit.port(QStringLiteral("Owner::Hooks.only"), true);
    // Three ports were missing and one is now set, which leaves two.
    EXPECT_EQ(audit.missing().size(), 2);
    EXPECT_EQ(audit.entries().front().first, QStringLiteral("Owner::Hooks.only"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wiring.json"));
    ASSERT_TRUE(audit.writeTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    // One port of Owner::Hooks and six of Sample make seven: recording a port again adds no key.
    EXPECT_EQ(written.size(), 7);
    // The fallback is the opposite of the expected value, so an absent key fails too.
    EXPECT_FALSE(written.value(QStringLiteral("Sample.core")).toBool(true));
    EXPECT_TRUE(written.value(QStringLiteral("Sample.refresh")).toBool(false));
    EXPECT_FALSE(audit.writeTo(dir.filePath(QStringLiteral("missing/folder/wiring.json"))));
}

} // namespace
} // namespace vesk
