/*
 * Pins down how a result behaves when it holds data and when it holds an exception. The tests
 * build results through the success and failure factories, then put them through mapping,
 * extraction, branching, comparison and text output. Exceptions are compared both directly and
 * inside a result, because equality of failures has to agree with equality of the exceptions they
 * carry. No state is shared between the tests, so their order does not matter.
 */
#include "account/common/result.h"

#include <gtest/gtest.h>

#include <QSet>

namespace vesk::account {
namespace {

TEST(AccountResult, MapOnFailureKeepsExceptionAndSkipsFunction)
{
    auto failed = Result<int>::failure(BoardParseException::domainUser());
    // Captured by reference, so a call to the mapping function would show here even if its
    // returned text were dropped.
    bool called = false;
    auto mapped = failed.map([&](int v) {
        called = true;
        return QString::number(v);
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(mapped.isFailure());
    // The value type changes from int to text, yet the failure must hand on the same exception
    // pointer.
    EXPECT_EQ(mapped.exceptionPtr(), failed.exceptionPtr());

    auto ok = Result<int>::success(41).map([](int v) { return v + 1; });
    EXPECT_EQ(ok, Result<int>::success(42));
}

TEST(AccountResult, DataOrNullAndWhen)
{
    EXPECT_EQ(Result<int>::success(3).dataOrNull(), std::optional<int>(3));
    EXPECT_EQ(Result<int>::failure(BoardConfigException::notInitialized()).dataOrNull(), std::nullopt);
    // A success whose data is none gives none, like a failure.
    EXPECT_EQ(Result<std::optional<QString>>::success(std::nullopt).dataOrNull(), std::nullopt);

    // The success branch returns an empty text, so finding the code proves that the failure branch
    // ran.
    auto text = Result<int>::failure(BoardConfigException::panelTypeNotConfigured())
                    .when([](int) { return QString(); }, [](const BoardException &e) { return e.code(); });
    EXPECT_EQ(text, QStringLiteral("PANEL_TYPE_NOT_CONFIGURED"));
}

TEST(AccountResult, ExceptionEqualityIgnoresSubclassAndExtraFields)
{
    BoardParseException parse(QStringLiteral("X"), QStringLiteral("m"), QStringLiteral("A"));
    // Same code and message as parse, but another class and other extra fields.
    BoardStorageException storage(QStringLiteral("X"), QStringLiteral("m"), QStringLiteral("read"),
                                  QStringLiteral("k"));
    EXPECT_TRUE(static_cast<const BoardException &>(parse) == storage);
    // Equal values must hash alike, or a QSet could hold both as separate entries.
    EXPECT_EQ(qHash(parse), qHash(storage));
    EXPECT_EQ(Result<int>::failure(parse), Result<int>::failure(storage));
    EXPECT_FALSE(Result<int>::failure(parse) == Result<int>::success(1));

    // Differs from parse in the message alone, so equality must read more than the code.
    BoardParseException other(QStringLiteral("X"), QStringLiteral("n"), QStringLiteral("A"));
    EXPECT_FALSE(static_cast<const BoardException &>(parse) == other);
}

TEST(AccountResult, TextForms)
{
    auto storage = BoardStorageException::storageError(QStringLiteral("保存字符串失败"), QStringLiteral("write"),
                                                       QStringLiteral("vuzuzi_oss_mode"));
    EXPECT_EQ(storage.toString(), QStringLiteral("BoardStorageException(STORAGE_ERROR: 保存字符串失败)\n"
                                                 "  Operation: write\n  Key: vuzuzi_oss_mode"));
    EXPECT_EQ(storage.toString().split(u'\n').size(), 3);
    // what() returns narrow bytes, so the Chinese message survives the round trip only as UTF-8.
    EXPECT_EQ(QString::fromUtf8(storage.what()), storage.toString());
    EXPECT_EQ(BoardParseException::domainSubscription().toString(),
              QStringLiteral("BoardParseException(PARSE_ERROR: 解析领域订阅信息失败)\n  DataType: DomainSubscription"));
    EXPECT_EQ(Result<QString>::success(QStringLiteral("a")).toString(), QStringLiteral("Success(data: a)"));
    EXPECT_EQ(Result<int>::failure(BoardConfigException::notInitialized()).toString(),
              QStringLiteral(
                  "Failure(exception: BoardConfigException(CONFIG_NOT_INITIALIZED: 配置未初始化，无法获取面板类型))"));
}

} // namespace
} // namespace vesk::account
