#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>
#include <utility>

namespace vesk::account {

// One knowledge-base article as the panel lists it.
struct KnowledgeArticle {
    qint64 id = 0;
    QString category;
    QString title;
    // Empty when the list left it out: the article page then fetches the article by its id.
    QString body;
    // Seconds since the epoch: "updated_at", else "created_at", else 0.
    qint64 createdAt = 0;

    // Members of other types than the panel's count as absent.
    static KnowledgeArticle fromJson(const Json &json);
    // The first member among `names` whose value is a non-empty text; empty when none.
    static QString pickString(const Json &json, std::initializer_list<const char *> names);
    // Local time.
    QDateTime createdDate() const;
    bool operator==(const KnowledgeArticle &) const = default;
};

// The articles of a knowledge-base reply: its "data" as a list, or the lists among an object's values in member
// order; elements that are not objects are skipped.
QList<KnowledgeArticle> parseKnowledgeArticles(const Json &reply);
// Groups in the order of each category's first article, articles in reply order.
QList<std::pair<QString, QList<KnowledgeArticle>>> groupKnowledgeArticles(const QList<KnowledgeArticle> &articles);
// The body of an article reply: "body", "content" or "answer" of its "data" object, of the objects in the lists
// among its values, or of the first element of a "data" list; empty when none.
QString parseKnowledgeDetailBody(const Json &reply);

// The language tag the knowledge base is fetched for: the app's locale setting ("zh_CN", "en"…) when set, else the
// system's locale; Chinese always carries a region ("zh-CN", or "zh-TW" for the Traditional script).
QString knowledgeLanguageTag(const std::optional<QString> &setting, const QLocale &system);

// "2026-12-16" and "2026-12-16 09:05" of a local time.
QString knowledgeDate(const QDateTime &at);
QString knowledgeDateTime(const QDateTime &at);

} // namespace vesk::account
