/*
 * Rebuilds a document from damaged JSON text, and keeps the per-thread scopes that collect read
 * losses. parseWhatReads passes the text to the library's event parser, which calls a builder for
 * values, keys and brackets; the builder writes each kept value into the root at once, so a syntax
 * error leaves the earlier ones in place. Separately, Salvage objects form a stack on their
 * thread, and an attempt turns a thrown read error into a recorded loss.
 */
#include "runtime/json_salvage.h"

#include "runtime/json_depth.h"

#include <string>
#include <utility>
#include <vector>

namespace vesk::json {

namespace {

// Top of this thread's stack of scopes, linked downwards through outer; null when no scope is
// alive.
thread_local Salvage *innermost = nullptr;

// Builds the document event by event, so that whatever was complete before a syntax error is still there when it
// comes. Only the open containers are remembered: a value added to the innermost one never moves the ones above it.
class SalvagingBuilder {
public:
    SalvagingBuilder(Json &root, std::size_t length, QList<Loss> *losses) : root(root), length(length), losses(losses)
    {
    }

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return number(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return number(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return number(Json(value)); }
    bool string(Json::string_t &value) { return scalar(Json(std::move(value))); }
    bool binary(Json::binary_t &) { return scalar(Json(nullptr)); }
    bool key(Json::string_t &value)
    {
        if (skipped == 0) {
            pendingKey = std::move(value);
        }
        lastWasNumber = false;
        return true;
    }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <typename Exception> bool parse_error(std::size_t position, const std::string &, const Exception &e)
    {
        QString reason = QString::fromUtf8(e.what());
        // The library's messages open with a bracketed exception id, which is cut off to leave the
        // readable part.
        if (const qsizetype end = reason.indexOf(QLatin1Char(']')); reason.startsWith(QLatin1Char('[')) && end > 0) {
            reason = reason.mid(end + 1).trimmed();
        }
        // In "[1, 23" the 23 is already stored when the parser meets the end, so it is taken out
        // again and [1] remains.
        if (lastWasNumber && position >= length) {
            // The text ends right after a number: its last digits may be what was cut off.
            dropLast();
            reason += QStringLiteral(" (the number before it was left out)");
        }
        lose(pathHere(), QStringLiteral("the rest of the document does not read: ") + reason);
        return false;
    }

private:
    struct Open {
        Json *node;
        QString path;
    };

    QString pathHere() const { return containers.empty() ? QString() : containers.back().path; }

    // The path of the value about to be added to the innermost open container.
    QString childPath() const
    {
        if (containers.empty()) {
            return {};
        }
        // An array's size is the index its next element will get, so the path must be taken before
        // add: with two elements stored it ends in [2].
        const Open &top = containers.back();
        return top.node->is_object() ? joinPath(top.path, pendingKey)
                                     : indexPath(top.path, qsizetype(top.node->size()));
    }

    void lose(const QString &path, const QString &reason)
    {
        if (losses) {
            losses->append(Loss{path, reason});
        }
    }

    Json *add(Json value)
    {
        if (containers.empty()) {
            root = std::move(value);
            return &root;
        }
        Json &top = *containers.back().node;
        if (top.is_object()) {
            // A repeated key reuses its slot, so the last value wins.
            Json &slot = top[pendingKey];
            slot = std::move(value);
            return &slot;
        }
        top.push_back(std::move(value));
        return &top.back();
    }

    void dropLast()
    {
        if (containers.empty()) {
            root = Json(nullptr);
            return;
        }
        Json &top = *containers.back().node;
        if (top.is_object()) {
            top.erase(pendingKey);
        } else if (!top.empty()) {
            top.erase(top.size() - 1);
        }
    }

    bool scalar(Json value)
    {
        lastWasNumber = false;
        if (skipped == 0) {
            add(std::move(value));
        }
        return true;
    }

    bool number(Json value)
    {
        scalar(std::move(value));
        // Set after scalar, which clears the flag. A number inside a skipped value was never
        // stored, so it must not trigger dropLast.
        lastWasNumber = skipped == 0;
        return true;
    }

    bool open(Json container)
    {
        lastWasNumber = false;
        // With 128 containers open, the 129th level is skipped. Only the outermost skipped
        // container records its path; deeper ones just raise the count so that close can match
        // them.
        if (skipped > 0 || int(containers.size()) >= maxDepth) {
            if (skipped++ == 0) {
                skippedAt = childPath();
            }
            return true;
        }
        QString path = childPath();
        Json *node = add(std::move(container));
        containers.push_back(Open{node, std::move(path)});
        return true;
    }

    bool close()
    {
        lastWasNumber = false;
        if (skipped > 0) {
            if (--skipped == 0) {
                lose(skippedAt, QStringLiteral("nested deeper than %1 levels").arg(maxDepth));
            }
            return true;
        }
        // The value stays in the tree; only the pointer to it is dropped.
        containers.pop_back();
        return true;
    }

    Json &root;
    const std::size_t length;
    QList<Loss> *losses;
    std::vector<Open> containers;
    std::string pendingKey;
    // How deep inside a value that is being left out for its depth; 0 outside one.
    int skipped = 0;
    QString skippedAt;
    bool lastWasNumber = false;
};

} // namespace

Salvage::Salvage() : outer(innermost)
{
    innermost = this;
}

Salvage::~Salvage()
{
    // Restores the enclosing scope, so scopes must end in reverse order of their creation, on the
    // thread that made them.
    innermost = outer;
}

Salvage *Salvage::current()
{
    return innermost;
}

void Salvage::attemptErased(const Where &where, void (*thunk)(const void *), const void *read)
{
    try {
        thunk(read);
    } catch (const ReadError &e) {
        // A ReadError names the exact place, which may lie deeper than where; the library's own
        // exceptions carry no key path, so where stands in for it. Other exceptions pass through.
        lost.append(Loss{e.path(), e.message()});
    } catch (const nlohmann::json::exception &e) {
        lost.append(Loss{where.str(), QString::fromUtf8(e.what())});
    }
}

Json parseWhatReads(QByteArrayView bytes, QList<Loss> *losses)
{
    Json root;
    SalvagingBuilder builder(root, std::size_t(bytes.size()), losses);
    // The returned success flag is not needed: parse_error has already reported the failure, and
    // root holds whatever was built, or null if nothing was.
    Json::sax_parse(bytes.begin(), bytes.end(), &builder);
    return root;
}

} // namespace vesk::json
