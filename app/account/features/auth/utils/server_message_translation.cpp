/*
 * Turns the panels' short English failure texts into Chinese, Japanese or Russian from tables
 * built into the program. The one-argument overload takes the language from the current locale and
 * hands over to the two-argument one. There the message is trimmed, loses a trailing error count,
 * is compared whole with the exact table and only then tried against the patterns. The tables are
 * function-local statics, filled on first use and constant afterwards, so no set-up call is
 * needed.
 */
#include "account/features/auth/utils/server_message_translation.h"

#include "l10n/messages/message_lookup.h"

#include <QRegularExpression>

#include <array>

namespace vesk::account {
namespace {

// Texts are stored as UTF-8 bytes, so readers convert them with QString::fromUtf8. A further
// language needs a field here, a branch in forLanguage and a text in each row of both tables.
struct Texts {
    const char *zh;
    const char *ja;
    const char *ru;

    // Expects the bare lower-case code that localeShort produces: "zh_CN" or "ZH" gives null. Null
    // is how an unsupported language shows, so test the result before using it.
    const char *forLanguage(const QString &language) const
    {
        if (language == u"zh") {
            return zh;
        }
        if (language == u"ja") {
            return ja;
        }
        if (language == u"ru") {
            return ru;
        }
        return nullptr;
    }
};

struct ExactEntry {
    const char *message;
    Texts texts;
};

// Keys are compared in full and with case, so each must repeat the panel's wording to the letter,
// odd phrasing included. The row count is part of the type: a new row means raising 23 both here
// and in the declaration below.
const std::array<ExactEntry, 23> &exactTable()
{
    static const std::array<ExactEntry, 23> table{{
        {"Incorrect email or password",
         {"邮箱或密码错误", "メールアドレスまたはパスワードが正しくありません", "Неверный email или пароль"}},
        {"Your account has been suspended",
         {"账号已被封禁，请联系客服", "アカウントが停止されています。サポートにご連絡ください",
          "Аккаунт заблокирован, обратитесь в поддержку"}},
        {"Token error",
         {"登录令牌无效，请重新登录", "ログイントークンが無効です。再ログインしてください",
          "Неверный токен, войдите снова"}},
        {"User not found", {"账号不存在", "アカウントが見つかりません", "Пользователь не найден"}},
        {"Invalid request", {"请求无效", "無効なリクエストです", "Неверный запрос"}},
        {"Register failed", {"注册失败", "登録に失敗しました", "Не удалось зарегистрироваться"}},
        {"Email already exists",
         {"邮箱已被注册", "このメールアドレスは既に登録されています", "Этот email уже зарегистрирован"}},
        {"Registration has closed", {"注册已关闭", "新規登録は停止されています", "Регистрация закрыта"}},
        {"Invalid invitation code", {"邀请码无效", "招待コードが無効です", "Неверный код приглашения"}},
        {"You must use the invitation code to register",
         {"必须使用邀请码注册", "登録には招待コードが必要です", "Для регистрации требуется код приглашения"}},
        {"Email verification code cannot be empty",
         {"请输入邮箱验证码", "メール認証コードを入力してください", "Введите код подтверждения с почты"}},
        {"Incorrect email verification code",
         {"邮箱验证码错误或已过期", "メール認証コードが正しくないか、期限切れです",
          "Код подтверждения неверен или истёк"}},
        {"Email suffix is not in the Whitelist",
         {"邮箱域名不在白名单", "このメールアドレスのドメインは許可されていません", "Этот email-домен не разрешён"}},
        {"Gmail alias is not supported",
         {"不支持 Gmail 别名邮箱", "Gmail エイリアスはご利用いただけません", "Gmail-алиасы не поддерживаются"}},
        {"Sending frequently, please try again later",
         {"发送过于频繁，请稍后再试", "送信頻度が高すぎます。しばらくしてから再試行してください",
          "Слишком частая отправка, попробуйте позже"}},
        {"This email is not registered in the system",
         {"该邮箱未注册", "このメールアドレスは登録されていません", "Этот email не зарегистрирован"}},
        {"Reset failed", {"重置失败", "リセットに失敗しました", "Не удалось сбросить"}},
        {"Reset failed, Please try again later",
         {"重置失败，请稍后再试", "リセットに失敗しました。しばらくしてから再試行してください",
          "Сброс не удался, попробуйте позже"}},
        {"Invalid code is incorrect", {"验证码无效", "認証コードが無効です", "Неверный код"}},
        {"Email can not be empty", {"邮箱不能为空", "メールアドレスを入力してください", "Email не может быть пустым"}},
        {"Email format is incorrect",
         {"邮箱格式不正确", "メールアドレスの形式が正しくありません", "Неверный формат email"}},
        {"Password can not be empty", {"密码不能为空", "パスワードを入力してください", "Пароль не может быть пустым"}},
        {"Password must be greater than 8 digits",
         {"密码必须大于 8 个字符", "パスワードは8文字以上にしてください", "Пароль должен быть длиннее 8 символов"}},
    }};
    return table;
}

struct PatternEntry {
    QRegularExpression expression;
    Texts templates;
};

// Order matters, because the first expression that matches decides. The second one matches every
// text that the first does, so it has to stay behind it, or the number of minutes would be lost.
const std::array<PatternEntry, 3> &patterns()
{
    // "$" must match only at the very end and "." never a line break: Qt's defaults, without multi-line mode.
    static const std::array<PatternEntry, 3> list{{
        {QRegularExpression(QStringLiteral(R"(There are too many password errors.*?(\d+)\s*minute)")),
         {"密码错误次数过多，请 $1 分钟后再试", "パスワード誤入力が多すぎます。 $1 分後に再試行してください",
          "Слишком много ошибок пароля, повторите через $1 мин"}},
        {QRegularExpression(QStringLiteral("There are too many password errors")),
         {"密码错误次数过多，请稍后再试", "パスワード誤入力が多すぎます。しばらくしてから再試行してください",
          "Слишком много ошибок пароля, попробуйте позже"}},
        {QRegularExpression(QStringLiteral(R"(Register frequently, please try again after (\d+)\s*minute)")),
         {"注册过于频繁，请 $1 分钟后再试", "新規登録の頻度が高すぎます。 $1 分後に再試行してください",
          "Слишком частая регистрация, повторите через $1 мин"}},
    }};
    return list;
}

// Copies the template and puts captured groups in place of "$n". All digits after the "$" are read
// as one number, so "$12" means group 12 and not group 1 followed by a 2.
QString fillTemplate(const QString &templ, const QRegularExpressionMatch &match)
{
    QString out;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        if (templ[i] == u'$' && i + 1 < templ.size() && templ[i + 1].isDigit()) {
            qsizetype end = i + 1;
            while (end < templ.size() && templ[end].isDigit()) {
                ++end;
            }
            const int group = templ.mid(i + 1, end - i - 1).toInt();
            // Group 0, or a number the expression does not have, fails both tests below; the "$"
            // is then copied as it stands and the digits follow as ordinary characters.
            if (group >= 1 && group <= match.lastCapturedIndex()) {
                out += match.captured(group); // empty when the group took no part
                // Stops on the last digit, since the loop's own ++i then steps past it.
                i = end - 1;
                continue;
            }
            // The expression has this group, but it lies beyond the last one that captured
            // something: the reference vanishes from the output.
            if (group >= 1 && group <= match.regularExpression().captureCount()) {
                i = end - 1;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

} // namespace

QString localeShort(const QString &localeName)
{
    if (localeName.isEmpty()) {
        return QStringLiteral("en");
    }
    // Starts at the full length, so a name without a separator is kept whole. Otherwise the
    // earliest separator of either kind wins: "zh-Hans_CN" has "_" at 7 and "-" at 2, so the cut
    // is at 2.
    qsizetype cut = localeName.size();
    for (const QChar separator : {u'_', u'-'}) {
        const qsizetype at = localeName.indexOf(separator);
        if (at >= 0 && at < cut) {
            cut = at;
        }
    }
    return localeName.left(cut).toLower();
}

QString currentLocaleShort()
{
    // An unset locale becomes an empty name and so "en", for which translateServerMessage gives
    // none.
    return localeShort(l10n::currentLocaleName().value_or(QString()));
}

std::optional<QString> translateServerMessage(const QString &message)
{
    return translateServerMessage(message, currentLocaleShort());
}

std::optional<QString> translateServerMessage(const QString &message, const QString &language)
{
    // Strips a trailing count, so that "Email format is incorrect (and 2 more errors)" becomes a
    // key of the exact table. The expression is tied to the end of the text, which is why the
    // message is trimmed first.
    static const QRegularExpression countSuffix(QStringLiteral(R"(\s*\(and \d+ more errors?\)$)"));
    QString text = message.trimmed();
    const QRegularExpressionMatch suffix = countSuffix.match(text);
    if (suffix.hasMatch()) {
        text.remove(suffix.capturedStart(), suffix.capturedLength());
    }
    // The text can also be empty here because the message held nothing but the count.
    if (text.isEmpty() || language == u"en") {
        return std::nullopt;
    }
    for (const ExactEntry &entry : exactTable()) {
        if (text == QString::fromUtf8(entry.message)) {
            if (const char *translated = entry.texts.forLanguage(language)) {
                return QString::fromUtf8(translated);
            }
            // No key occurs twice, so the search can end; the patterns still get their turn.
            break;
        }
    }
    for (const PatternEntry &pattern : patterns()) {
        if (!pattern.expression.match(text).hasMatch()) {
            continue;
        }
        const char *templ = pattern.templates.forLanguage(language);
        if (templ == nullptr) {
            return std::nullopt; // the first matching pattern decides, even without a text for this language
        }
        const QString templateText = QString::fromUtf8(templ);
        QString out;
        // End of the previous match. Text before, between and after matches is carried over
        // unchanged. "Register frequently, please try again after 30 minute" is a single match
        // over the whole text, so just the filled template remains, with 30 in place of $1.
        qsizetype copied = 0;
        auto matches = pattern.expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch m = matches.next();
            out += text.mid(copied, m.capturedStart() - copied);
            out += fillTemplate(templateText, m);
            copied = m.capturedEnd();
        }
        out += text.mid(copied);
        return out;
    }
    return std::nullopt;
}

} // namespace vesk::account
