#pragma once

#include "models/record.h"

#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

// User-interface state passed between the shell and the page scaffold. Actions are shared function objects: two
// records hold "the same action" when they hold the same object.
namespace vesk::models {

using Action = std::shared_ptr<const std::function<void()>>;
using TextAction = std::shared_ptr<const std::function<void(const QString &)>>;

QString actionText(const void *action);

// One short in-app message. Equal by id and text.
struct CommonMessage {
    QString id;
    QString text;
    std::chrono::milliseconds duration{3000};
    Action onTap;

    // A message with a fresh random id, shown for 3 seconds.
    static CommonMessage create(const QString &text);
    QString toString() const;
    bool operator==(const CommonMessage &other) const { return id == other.id && text == other.text; }
};

struct AppBarSearchState {
    TextAction onSearch;
    bool isSearch = false;

    QString toString() const;
    bool operator==(const AppBarSearchState &) const = default;
};

struct AppBarEditState {
    int editCount = 0;
    bool isEdit = false;
    Action onExit;

    QString toString() const;
    bool operator==(const AppBarEditState &) const = default;
};

struct AppBarState {
    // The page's action buttons (QML items or components).
    QVariantList actions;
    // No page sets one; never compared.
    std::optional<QVariant> leading;
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;

    QString toString() const;
    bool operator==(const AppBarState &other) const
    {
        return actions == other.actions && searchState == other.searchState && editState == other.editState;
    }
};

} // namespace vesk::models
