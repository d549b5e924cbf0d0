/*
 * Feeds messages to translateServerMessage and compares the optional it returns, where nullopt
 * means that there is no translation. The first two tests pass the language in, once over chosen
 * hits and misses and once over a list of table keys in three languages. The last one checks
 * localeShort and the call without a language, which follows the current locale name. That name is
 * global, so the test saves it and puts it back.
 */
#include "account/features/auth/utils/server_message_translation.h"

#include "l10n/messages/message_lookup.h"

#include <gtest/gtest.h>

// The panel's English messages shown in the interface language: the whole-message table, the patterns with
// their placeholders, and what gets no translation at all.
namespace vesk::account {
namespace {

struct Case {
    const char *name;
    QString language;
    QString message;
    std::optional<QString> expected;
};

// A table key has to equal the whole message, case included, once outer blanks and a count suffix
// are gone: "Email format is incorrect (and 2 more errors)" is looked up as "Email format is
// incorrect". "Token error: something else" therefore finds nothing, although "Token error" is a
// key.
TEST(ServerMessageTranslation, TranslatesTableAndPatternMessages)
{
    // A pattern replaces only the part it matched. In the Russian row the match ends at "minute",
    // so the "s." of "minutes." stays behind the translated text. Without a number the first
    // password pattern does not apply and the next one gives a text with no minutes in it. English
    // and French get nullopt from the table and from the patterns alike.
    const Case cases[] = {
        {"table entry with blanks around it", "zh", "  Incorrect email or password \n",
         QStringLiteral("邮箱或密码错误")},
        {"count suffix removed before the lookup", "zh", "Email format is incorrect (and 2 more errors)",
         QStringLiteral("邮箱格式不正确")},
        {"singular count suffix", "ja", "Email can not be empty (and 1 more error)",
         QStringLiteral("メールアドレスを入力してください")},
        {"pattern with a number keeps the unmatched rest", "ru",
         "There are too many password errors, please try again after 5 minutes.",
         QStringLiteral("Слишком много ошибок пароля, повторите через 5 мин") + QStringLiteral("s.")},
        {"pattern without a number falls to the next one", "ja", "There are too many password errors",
         QStringLiteral("パスワード誤入力が多すぎます。しばらくしてから再試行してください")},
        {"registration frequency pattern", "zh", "Register frequently, please try again after 30 minute",
         QStringLiteral("注册过于频繁，请 30 分钟后再试")},
        {"English gets nothing for a table message", "en", "Incorrect email or password", std::nullopt},
        {"English gets nothing for a pattern message", "en", "There are too many password errors", std::nullopt},
        {"French gets nothing", "fr", "Incorrect email or password", std::nullopt},
        {"French gets nothing for a pattern", "fr", "There are too many password errors", std::nullopt},
        {"empty message", "zh", "", std::nullopt},
        {"blank message", "zh", "   ", std::nullopt},
        {"a table key inside a longer text is no match", "zh", "Token error: something else", std::nullopt},
        {"case matters", "zh", "incorrect email or password", std::nullopt},
    };
    for (const Case &c : cases) {
        // EXPECT lets the loop go on, so one wrong row does not hide the rows after it, and the
        // name tells which one failed.
        EXPECT_EQ(translateServerMessage(c.message, c.language), c.expected) << c.name;
    }
}

TEST(ServerMessageTranslation, EveryTableEntryHasAllThreeLanguages)
{
    // The keys are written out by hand, so a new table entry is covered only once it is added here
    // too. "Reset failed" is also the start of a longer key, and both have to be found as whole
    // messages.
    const QStringList keys = {"Incorrect email or password",
                              "Your account has been suspended",
                              "Token error",
                              "User not found",
                              "Invalid request",
                              "Register failed",
                              "Email already exists",
                              "Registration has closed",
                              "Invalid invitation code",
                              "You must use the invitation code to register",
                              "Email verification code cannot be empty",
                              "Incorrect email verification code",
                              "Email suffix is not in the Whitelist",
                              "Gmail alias is not supported",
                              "Sending frequently, please try again later",
                              "This email is not registered in the system",
                              "Reset failed",
                              "Reset failed, Please try again later",
                              "Invalid code is incorrect",
                              "Email can not be empty",
                              "Email format is incorrect",
                              "Password can not be empty",
                              "Password must be greater than 8 digits"};
    for (const QString &key : keys) {
        for (const char *language : {"zh", "ja", "ru"}) {
            const auto text = translateServerMessage(key, QString::fromLatin1(language));
            // ASSERT because the next line dereferences the optional.
            ASSERT_TRUE(text.has_value()) << key.toStdString() << " " << language;
            // Catches an entry that merely repeats the English key as its translation.
            EXPECT_NE(*text, key);
        }
    }
}

TEST(ServerMessageTranslation, LanguageComesFromTheCatalogLocale)
{
    // Only the part before the first dash or underscore counts, in lower case: zh-Hans-CN gives zh
    // and RU gives ru. An empty name falls back to en.
    EXPECT_EQ(localeShort(QStringLiteral("zh_CN")), "zh");
    EXPECT_EQ(localeShort(QStringLiteral("zh-Hans-CN")), "zh");
    EXPECT_EQ(localeShort(QStringLiteral("RU")), "ru");
    EXPECT_EQ(localeShort(QString()), "en");

    const auto previous = l10n::currentLocaleName();
    l10n::setCurrentLocaleName(QStringLiteral("ja"));
    EXPECT_EQ(translateServerMessage(QStringLiteral("User not found")), QStringLiteral("アカウントが見つかりません"));
    l10n::setCurrentLocaleName(QStringLiteral("en"));
    // The same message now gives nothing, so the locale is looked up on each call and not kept
    // from the first.
    EXPECT_EQ(translateServerMessage(QStringLiteral("User not found")), std::nullopt);
    // Without this, later tests in the process would run under "en". The checks above are EXPECTs,
    // so a failed comparison still reaches this line.
    l10n::setCurrentLocaleName(previous.value_or(QString()));
}

} // namespace
} // namespace vesk::account
