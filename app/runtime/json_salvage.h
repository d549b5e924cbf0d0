#pragma once

#include "runtime/json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <type_traits>

// Reading what can still be read of a damaged stored document: a file cut short, a value nested past the depth
// limit, or values of the wrong type somewhere inside. The strict readers stay the rule; this is the fallback of a
// store whose document no longer reads, so that one bad value costs that value and not everything beside it.
namespace vesk::json {

// A value a salvaging read left out, and why: the strict reader's error at that place.
struct Loss {
    QString path;
    QString reason;

    QString text() const { return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason; }
    bool operator==(const Loss &) const = default;
};

// While one lives on this thread, records read through their field tables (runtime/record_fields.h) read past what
// they cannot read: a field keeps its default, a list or set drops the element, a map drops the entry, and each loss
// is recorded here. A required field that cannot be read still fails its record, which its own field or list then
// loses. Scopes nest; the innermost one collects.
class Salvage {
public:
    Salvage();
    ~Salvage();
    Salvage(const Salvage &) = delete;
    Salvage &operator=(const Salvage &) = delete;

    // The innermost scope of this thread, none outside one.
    static Salvage *current();

    const QList<Loss> &losses() const { return lost; }

    // Runs `read`; a read error (or the JSON library's own) is recorded as a loss at `where` and swallowed.
    template <typename F> void attempt(const Where &where, F &&read)
    {
        using Read = std::remove_reference_t<F>;
        attemptErased(where, &invoke<Read>, static_cast<const void *>(&read));
    }

private:
    template <typename Read> static void invoke(const void *read) { (*static_cast<const Read *>(read))(); }
    void attemptErased(const Where &where, void (*thunk)(const void *), const void *read);

    Salvage *outer;
    QList<Loss> lost;
};

// Decodes as much of a damaged text as reads: everything complete before the first syntax error (containers still
// open there are closed, and a number the end of the text may have cut short is left out), with arrays and objects
// nested past maxDepth (runtime/json_depth.h) left out. Never fails: a text with no value in it gives null. What was
// left out goes to `losses`, when given.
Json parseWhatReads(QByteArrayView bytes, QList<Loss> *losses = nullptr);

} // namespace vesk::json
