/*
 * Reads knowledge-base replies from the panel into articles, groups them for display and works out
 * the language tag and date texts that go with them. Parsing is lenient: a missing member or one
 * of another type gives a default or is passed over, so an odd reply leads to fewer or emptier
 * articles and not to an error. The list and the detail reply share the same body lookup, so both
 * accept the same member names.
 */
#include "account/features/docs/knowledge_article.h"

#include "common/app_localizations.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk::account {
namespace {

// Fractions and numbers sent as text count as absent: 12 is read, 12.5 and "12" are not.
std::optional<qint64> integerMember(const Json &json, const char *name)
{
    const auto found = json.find(name);
    if (found == json.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<qint64>();
}

QString bodyOf(const Json &object)
{
    // Order is priority: {"body": "", "content": "x"} gives "x", because pickString passes over
    // empty texts.
    return KnowledgeArticle::pickString(object, {"body", "content", "answer"});
}

} // namespace

QString KnowledgeArticle::pickString(const Json &json, std::initializer_list<const char *> names)
{
    if (!json.is_object()) {
        return QString();
    }
    for (const char *name : names) {
        const auto found = json.find(name);
        if (found != json.end() && found->is_string() && !found->get_ref<const std::string &>().empty()) {
            return QString::fromStdString(found->get<std::string>());
        }
    }
    return QString();
}

KnowledgeArticle KnowledgeArticle::fromJson(const Json &json)
{
    KnowledgeArticle article;
    if (!json.is_object()) {
        article.category = AppLocalizations::current()->other();
        return article;
    }
    article.id = integerMember(json, "id").value_or(0);
    const auto category = json.find("category");
    // Only a missing or non-text category becomes the localized "other"; an empty text is kept and
    // forms a group of its own.
    article.category = category != json.end() && category->is_string()
                           ? QString::fromStdString(category->get<std::string>())
                           : AppLocalizations::current()->other();
    article.title = pickString(json, {"title", "question"});
    article.body = bodyOf(json);
    // The fallback depends on presence, not on value: an "updated_at" of 0 wins over a later
    // "created_at".
    article.createdAt = integerMember(json, "updated_at").value_or(integerMember(json, "created_at").value_or(0));
    return article;
}

QDateTime KnowledgeArticle::createdDate() const
{
    // Timestamps the date type cannot hold read as the epoch.
    constexpr qint64 limit = 253402300799; // 9999-12-31T23:59:59Z
    // A time sent in milliseconds, such as 1700000000000, is beyond the limit and therefore shows
    // as the epoch.
    const qint64 seconds = createdAt < -limit || createdAt > limit ? 0 : createdAt;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

QList<KnowledgeArticle> parseKnowledgeArticles(const Json &reply)
{
    QList<KnowledgeArticle> articles;
    if (!reply.is_object()) {
        return articles;
    }
    const auto data = reply.find("data");
    if (data == reply.end()) {
        return articles;
    }
    const auto take = [&articles](const Json &list) {
        for (const Json &element : list) {
            if (element.is_object()) {
                articles.append(KnowledgeArticle::fromJson(element));
            }
        }
    };
    if (data->is_array()) {
        take(*data);
    } else if (data->is_object()) {
        // Lists are taken whatever their member names are; the name is not used as the category,
        // which comes from each article itself.
        for (const auto &member : data->items()) {
            if (member.value().is_array()) {
                take(member.value());
            }
        }
    }
    return articles;
}

QList<std::pair<QString, QList<KnowledgeArticle>>> groupKnowledgeArticles(const QList<KnowledgeArticle> &articles)
{
    QList<std::pair<QString, QList<KnowledgeArticle>>> groups;
    for (const KnowledgeArticle &article : articles) {
        // A linear search keeps the groups in order of first appearance: categories A, B, A give A
        // with two articles, then B with one.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&article](const auto &g) { return g.first == article.category; });
        if (group == groups.end()) {
            groups.append({article.category, {}});
            // Appending may move the list's storage, so the iterator has to be fetched again
            // before use.
            group = std::prev(groups.end());
        }
        group->second.append(article);
    }
    return groups;
}

QString parseKnowledgeDetailBody(const Json &reply)
{
    if (!reply.is_object()) {
        return QString();
    }
    const auto data = reply.find("data");
    if (data == reply.end()) {
        return QString();
    }
    if (data->is_object()) {
        // A body directly on the object wins over bodies inside its lists.
        if (QString body = bodyOf(*data); !body.isEmpty()) {
            return body;
        }
        for (const auto &member : data->items()) {
            if (!member.value().is_array()) {
                continue;
            }
            for (const Json &element : member.value()) {
                // Elements that are not objects give an empty body and are passed over.
                if (QString body = bodyOf(element); !body.isEmpty()) {
                    return body;
                }
            }
        }
        return QString();
    }
    if (data->is_array() && !data->empty()) {
        // Only the first element counts, even when its body is empty and a later one has text.
        return bodyOf(data->front());
    }
    return QString();
}

QString knowledgeLanguageTag(const std::optional<QString> &setting, const QLocale &system)
{
    QString language;
    QString country;
    bool traditional = false;
    if (setting && !setting->isEmpty()) {
        static const QRegularExpression separator(QStringLiteral("[-_]"));
        const QStringList parts = setting->split(separator);
        // The language through the locale type, so that deprecated codes read as their current ones.
        const QLocale locale(parts[0]);
        // An unknown language reads as the C locale, and then the setting's own text is kept. A
        // known one gives its current code, so "iw" becomes "he".
        language = locale.language() == QLocale::C ? parts[0] : QLocale::languageToCode(locale.language());
        if (parts.size() >= 2) {
            country = parts[1];
        }
    } else {
        language = QLocale::languageToCode(system.language());
        if (system.territory() != QLocale::AnyTerritory) {
            country = QLocale::territoryToCode(system.territory());
        }
        // Matters only when the system locale names no territory. With a setting it stays false,
        // so a plain "zh" gives "zh-CN".
        traditional = system.script() == QLocale::TraditionalChineseScript;
    }
    if (language == u"zh") {
        if (!country.isEmpty()) {
            return QStringLiteral("zh-") + country;
        }
        return traditional ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
    }
    return country.isEmpty() ? language : language + u'-' + country;
}

QString knowledgeDate(const QDateTime &at)
{
    // Formats the time as given, without a zone conversion, so pass local time such as
    // createdDate() returns; an invalid date gives an empty text.
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}

QString knowledgeDateTime(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace vesk::account
