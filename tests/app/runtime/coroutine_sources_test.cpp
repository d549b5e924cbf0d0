#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// g++ 12 builds both arms of a conditional operator inside a co_await expression and destroys the chosen
// temporary twice. With a shared text that drops a reference too many: the typed password was freed under the
// password field at sign-in. A conditional in a co_await is written as a named local before it instead.
namespace vesk {
namespace {

// The code of a file with comments, string and character literals blanked, so that only real operators remain.
QString codeOnly(const QString &text)
{
    static const QRegularExpression noise(
        QStringLiteral(R"re(//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')re"),
        QRegularExpression::DotMatchesEverythingOption);
    QString out = text;
    auto matches = noise.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i) {
            if (out[i] != u'\n') {
                out[i] = u' ';
            }
        }
    }
    return out;
}

// Each co_await or co_yield expression up to the end of its statement, without the bodies of lambdas passed in
// it (they are statements of their own), that holds a conditional operator; as "file:line: expression".
QStringList conditionalsInAwaits(const QString &file, const QString &code)
{
    QStringList found;
    static const QRegularExpression await(QStringLiteral(R"(\bco_(await|yield)\b)"));
    auto matches = await.globalMatch(code);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        QString expression;
        int parens = 0;
        int braces = 0;
        for (qsizetype i = m.capturedEnd(); i < code.size(); ++i) {
            const QChar c = code[i];
            if (braces == 0 && parens <= 0 && (c == u';' || c == u'}' || (c == u')' && parens == 0))) {
                break;
            }
            parens += c == u'(' ? 1 : c == u')' ? -1 : 0;
            braces += c == u'{' ? 1 : c == u'}' ? -1 : 0;
            if (braces == 0 && c != u'}') {
                expression += c;
            }
        }
        if (expression.contains(u'?')) {
            const qsizetype line = code.left(m.capturedStart()).count(u'\n') + 1;
            found << QStringLiteral("%1:%2: co_await %3").arg(file).arg(line).arg(expression.simplified());
        }
    }
    return found;
}

TEST(CoroutineSources, TheAuditFindsAConditionalInAnAwaitAndNothingElse)
{
    const QString sample = QStringLiteral(
        "co_await save(email, remembered ? password : QString(), remembered);\n"
        "const QString kept = remembered ? password : QString();\n"
        "co_await save(email, kept, remembered); // a ? b : c in a comment\n"
        "co_await log(\"what? yes: no\");\n"
        "co_await serial.run([this]() -> Task<void> { const QString p = a ? b : c; co_await run(p); });\n"
        "auto x = (co_await f()) ? 1 : 0;\n");
    EXPECT_EQ(conditionalsInAwaits(QStringLiteral("s.cpp"), codeOnly(sample)).join(u'\n').toStdString(),
              "s.cpp:1: co_await save(email, remembered ? password : QString(), remembered)");
}

TEST(CoroutineSources, NoCoAwaitHoldsAConditionalOperator)
{
    const QString root = qEnvironmentVariable("VESK_SOURCE_DIR");
    QStringList found;
    int files = 0;
    for (const char *folder : {"app", "platform", "stand-ins", "helper"}) {
        QDirIterator it(root + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            found << conditionalsInAwaits(path.mid(root.size() + 1), codeOnly(QString::fromUtf8(file.readAll())));
        }
    }
    EXPECT_GT(files, 100) << "the sources were not found under " << root.toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

} // namespace
} // namespace vesk
