/*
 * Checks how replies of the knowledge base become articles, groups and a detail body, and how the
 * language tag and date texts are formed. JSON literals go through parse into the functions under
 * test, and the results are compared member by member. Much of it concerns tolerance: missing,
 * null or mistyped members and unexpected shapes must give defaults or empty results instead of
 * errors. Tests that can meet the fallback category load the English texts first, since that name
 * is localised.
 */
#include "account/features/docs/knowledge_article.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include <gtest/gtest.h>

// The knowledge base's reading of the panel's replies and the language tag it asks for.
namespace vesk::account {
namespace knowledge_article_test {

Json parse(const char *text)
{
    return Json::parse(text);
}

TEST(KnowledgeArticle, FromJsonPicksMembersInOrder)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    // An empty string counts as missing for the title and the body, so "question" and "answer"
    // step in. The null updated_at likewise gives way to created_at, hence 100.
    const auto a = KnowledgeArticle::fromJson(
        parse(R"({"id":5,"category":"Guides","title":"","question":"Why?","content":"","answer":"Because",
                  "updated_at":null,"created_at":100})"));
    EXPECT_EQ(a.id, 5);
    EXPECT_EQ(a.category, QStringLiteral("Guides"));
    EXPECT_EQ(a.title, QStringLiteral("Why?"));
    EXPECT_EQ(a.body, QStringLiteral("Because"));
    EXPECT_EQ(a.createdAt, 100);

    const auto b = KnowledgeArticle::fromJson(parse(R"({"updated_at":200,"created_at":100,"category":""})"));
    // When both timestamps are present, updated_at wins.
    EXPECT_EQ(b.createdAt, 200);
    // An empty category is kept as it is, unlike the null one below, which is replaced by the
    // localised name for "other".
    EXPECT_EQ(b.category, QString());
    EXPECT_EQ(b.id, 0);
    EXPECT_EQ(b.title, QString());

    // Absent, null or mistyped members read as absent.
    const auto c = KnowledgeArticle::fromJson(parse(R"({"id":"7","category":null,"title":3,"updated_at":"x"})"));
    // The string "7" is not converted to a number; a mistyped id reads as 0.
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.category, AppLocalizations::current()->other());
    EXPECT_EQ(c.title, QString());
    EXPECT_EQ(c.createdAt, 0);
    EXPECT_EQ(c.createdDate(), QDateTime::fromSecsSinceEpoch(0).toLocalTime());
    // A timestamp past what the date type holds reads as the epoch instead of an invalid date.
    EXPECT_TRUE(KnowledgeArticle::fromJson(parse(R"({"updated_at":9223372036854775807})")).createdDate().isValid());
}

TEST(KnowledgeArticle, ParseReplies)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    // Reduces a reply to its titles in the order parsed, so that each comparison covers both
    // content and order.
    const auto titles = [](const char *reply) {
        QStringList out;
        for (const KnowledgeArticle &a : parseKnowledgeArticles(parse(reply))) {
            out << a.title;
        }
        return out;
    };
    EXPECT_EQ(titles(R"({"data":[{"title":"a"},{"title":"b"}]})"), (QStringList{"a", "b"}));
    // In the object form each member is a list of articles. "Y" is expected before "X", so members
    // follow the order of the reply, not of the alphabet; the number under "n" and the 5 in the
    // list are skipped.
    EXPECT_EQ(titles(R"({"data":{"Y":[{"title":"a","category":"X"}],"n":3,"X":[{"title":"b"},5]}})"),
              (QStringList{"a", "b"}));
    for (const char *empty :
         {R"({})", R"({"data":null})", R"({"data":3})", R"({"data":"text"})", R"([1])", R"({"data":[]})"}) {
        EXPECT_TRUE(parseKnowledgeArticles(parse(empty)).isEmpty()) << empty;
    }
}

TEST(KnowledgeArticle, GroupsFollowFirstSightAndOwnCategory)
{
    // Article 1 is listed under "B" but names category "A". Its own category decides, so it is
    // grouped with article 3, and "A" comes first because it is seen first.
    const auto articles = parseKnowledgeArticles(
        parse(R"({"data":{"B":[{"id":1,"category":"A"},{"id":2,"category":"B"}],"A":[{"id":3,"category":"A"}]}})"));
    const auto groups = groupKnowledgeArticles(articles);
    // Must stop the test on a wrong size, as the lines below index into the list.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].first, QStringLiteral("A"));
    ASSERT_EQ(groups[0].second.size(), 2);
    EXPECT_EQ(groups[0].second[0].id, 1);
    EXPECT_EQ(groups[0].second[1].id, 3);
    EXPECT_EQ(groups[1].first, QStringLiteral("B"));
}

TEST(KnowledgeArticle, DetailBody)
{
    // Within an object "body" comes first and an empty one falls through to the next member.
    // Without a text of its own the object's lists are searched in order, passing over entries
    // that yield nothing, which finds "c" before "m". A list directly under "data" is treated
    // differently: only its first entry counts, so [1,{"body":"second"}] gives an empty text.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"data":{"body":"b","content":"c"}})", "b"},
        {R"({"data":{"body":"","answer":"a"}})", "a"},
        {R"({"data":{"x":1,"list":[3,{"title":"t"},{"content":"c"}],"more":[{"body":"m"}]}})", "c"},
        {R"({"data":[{"answer":"first"},{"body":"second"}]})", "first"},
        {R"({"data":[1,{"body":"second"}]})", ""},
        {R"({"data":[]})", ""},
        {R"({"data":"text"})", ""},
        {R"({})", ""},
    };
    for (const auto &[reply, body] : cases) {
        EXPECT_EQ(parseKnowledgeDetailBody(parse(reply)), QString::fromUtf8(body)) << reply;
    }
}

TEST(KnowledgeArticle, LanguageTag)
{
    // French appears in none of the expected tags, so a setting that wrongly fell back to the
    // system locale would be noticed.
    const QLocale anySystem(QLocale::French, QLocale::France);
    // Underscores become hyphens, and a third part is dropped, so "ja_JP_x" gives "ja-JP". A bare
    // "zh" is completed to "zh-CN", while a script such as "Hant" is kept. The old code "iw" comes
    // out as "he".
    const std::pair<const char *, const char *> settings[] = {
        {"zh_CN", "zh-CN"},     {"en", "en"},         {"en_US", "en-US"}, {"zh_TW", "zh-TW"}, {"zh", "zh-CN"},
        {"zh-Hant", "zh-Hant"}, {"ja_JP_x", "ja-JP"}, {"pt-BR", "pt-BR"}, {"iw_IL", "he-IL"},
    };
    for (const auto &[setting, tag] : settings) {
        EXPECT_EQ(knowledgeLanguageTag(QString::fromUtf8(setting), anySystem), QString::fromUtf8(tag)) << setting;
    }
    // An empty setting and an absent one both mean the system locale. For Chinese without a stated
    // territory the script decides between zh-TW and zh-CN; a stated territory such as Hong Kong
    // is kept.
    EXPECT_EQ(knowledgeLanguageTag(QString(),
                                   QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::AnyTerritory)),
              QStringLiteral("zh-TW"));
    EXPECT_EQ(knowledgeLanguageTag(std::nullopt,
                                   QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::AnyTerritory)),
              QStringLiteral("zh-CN"));
    EXPECT_EQ(knowledgeLanguageTag(std::nullopt, QLocale(QLocale::Chinese, QLocale::HongKong)),
              QStringLiteral("zh-HK"));
    EXPECT_EQ(knowledgeLanguageTag(std::nullopt, QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("ja-JP"));
}

TEST(KnowledgeArticle, DateTexts)
{
    // Month, day, hour and minute all have one digit, so the expected texts also prove the zero
    // padding.
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
    EXPECT_EQ(knowledgeDate(at), QStringLiteral("2026-03-07"));
    EXPECT_EQ(knowledgeDateTime(at), QStringLiteral("2026-03-07 09:05"));
}

} // namespace knowledge_article_test
} // namespace vesk::account
