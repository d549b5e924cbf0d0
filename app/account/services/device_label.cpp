/*
 * Builds the parenthesised device suffix that is appended to a user agent, and parses such a
 * suffix back out of one. panelUserAgent starts buildDeviceSuffix once and shares its result; that
 * function joins a product name with the id from installId, passing each part through
 * cleanUaField. The install id comes from the process cache, then the preferences, then fresh
 * random bytes. Cache, sources and waiting callers share one static state, and replacing a source
 * clears the cached results. parseVeskDeviceUa relies on the format that cleanUaField guarantees:
 * no parentheses or semicolons inside a part.
 */
#include "account/services/device_label.h"

#include "state/preferences.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <openssl/rand.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>

namespace vesk::account {

namespace {

// Done without a value means that the computation failed. Waiting callers hold this object through
// a shared pointer, so resetting the cache does not pull it from under them.
struct SharedSuffix {
    bool done = false;
    std::optional<QString> value;
    QList<std::coroutine_handle<>> waiting;
};

struct LabelState {
    PreferencesStore *preferences = nullptr;
    bool preferencesSet = false;
    DeviceInfoReader reader;
    std::optional<QString> id;
    // The one suffix computation of the process; later callers wait for the same result.
    std::shared_ptr<SharedSuffix> suffix;
};

LabelState &state()
{
    static LabelState s;
    return s;
}

PreferencesStore *preferences()
{
    if (state().preferencesSet)
        return state().preferences;
    return Preferences::instance().store();
}

std::optional<QString> systemProductName()
{
    const QString name = QSysInfo::prettyProductName();
    if (name.isEmpty() || name == QLatin1String("unknown"))
        return std::nullopt;
    return name;
}

// Four bytes give eight lower-case hex digits, which is the form installId accepts when it reads
// the value back. A failing random source throws instead of yielding the zero-filled buffer.
QString randomId()
{
    unsigned char bytes[4] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("secure random source failed");
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
}

} // namespace

void DeviceLabel::setPreferences(PreferencesStore *store)
{
    state().preferences = store;
    // Passing null returns to the process's own preferences instead of running without a store.
    state().preferencesSet = store != nullptr;
    resetCache();
}

void DeviceLabel::setDeviceInfoReader(DeviceInfoReader reader)
{
    state().reader = std::move(reader);
    resetCache();
}

void DeviceLabel::resetCache()
{
    state().id.reset();
    state().suffix.reset();
}

Task<QString> installId()
{
    auto &s = state();
    if (s.id)
        co_return *s.id;
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{8}$"));
    PreferencesStore *store = preferences();
    std::optional<QString> stored =
        store ? store->getString(QString::fromLatin1(DeviceLabel::installIdKey)) : std::nullopt;
    QString id;
    // A missing or malformed stored value is replaced by a new id, so what is cached and sent fits
    // the pattern that parseVeskDeviceUa looks for.
    if (stored && valid.match(*stored).hasMatch()) {
        id = *stored;
    } else {
        id = randomId();
        // A store that cannot be written still gives this run its id.
        if (store)
            store->setString(QString::fromLatin1(DeviceLabel::installIdKey), id);
    }
    s.id = id;
    co_return id;
}

QString cleanUaField(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Dropping the separators keeps a product name from breaking the suffix apart: "Windows 11
        // (Pro)" becomes "Windows 11 Pro".
        if (u >= 32 && u <= 126 && c != u'(' && c != u')' && c != u';')
            out.append(c);
    }
    // Only blanks at the ends: every other white space was dropped above.
    while (out.startsWith(u' '))
        out.remove(0, 1);
    while (out.endsWith(u' '))
        out.chop(1);
    return out.left(48);
}

// With the product name "Windows 11" and the id 0a1b2c3d the result is "(Windows 11;
// id=0a1b2c3d)". A reader that throws or returns nothing leaves just the id part.
Task<QString> buildDeviceSuffix()
{
    QStringList parts;
    const DeviceInfoReader reader = state().reader ? state().reader : DeviceInfoReader(systemProductName);
    std::optional<QString> product;
    try {
        product = reader();
    } catch (...) {
        product.reset();
    }
    if (product)
        parts << (product->isEmpty() ? QStringLiteral("Windows") : *product);
    parts << QStringLiteral("id=") + co_await installId();
    QStringList cleaned;
    for (const QString &p : parts) {
        const QString c = cleanUaField(p);
        if (!c.isEmpty())
            cleaned << c;
    }
    co_return QStringLiteral("(") + cleaned.join(QStringLiteral("; ")) + QStringLiteral(")");
}

Task<QString> panelUserAgent(QString base)
{
    auto &s = state();
    if (!s.suffix) {
        // The first caller computes; the others queue on the same result.
        auto shared = std::make_shared<SharedSuffix>();
        s.suffix = shared;
        std::exception_ptr failure;
        try {
            shared->value = co_await buildDeviceSuffix();
        } catch (...) {
            failure = std::current_exception();
            // Nothing is kept: the next caller tries again.
            if (state().suffix == shared)
                state().suffix.reset();
        }
        // Done is set before anyone resumes, and the list is emptied first, so a resumed caller
        // that asks again does not join the list being walked.
        shared->done = true;
        for (const auto h : std::exchange(shared->waiting, {}))
            h.resume();
        if (failure)
            std::rethrow_exception(failure);
        co_return base + u' ' + *shared->value;
    }
    // This copy keeps the object alive while the caller is suspended, since Wait holds a plain
    // pointer to it.
    const auto shared = s.suffix;
    if (!shared->done) {
        struct Wait {
            SharedSuffix *shared;
            bool await_ready() const noexcept { return shared->done; }
            void await_suspend(std::coroutine_handle<> h) { shared->waiting.append(h); }
            void await_resume() const noexcept {}
        };
        Wait wait{shared.get()};
        co_await wait;
    }
    // The first caller gets the original exception; those who waited on it get this general one.
    if (!shared->value)
        throw std::runtime_error("the device suffix could not be built");
    co_return base + u' ' + *shared->value;
}

std::optional<ParsedDeviceUa> parseVeskDeviceUa(const QString &userAgent)
{
    // The group must close the string and contain no nested parentheses, so earlier parenthesised
    // parts of a user agent are passed over.
    static const QRegularExpression group(QStringLiteral(R"(\(([^()]*\bid=([0-9a-f]{8})[^()]*)\)\s*$)"));
    static const QRegularExpression os(QStringLiteral(R"(^(Android|iOS|macOS|Windows|Linux|Ubuntu|Debian|Fedora)\b)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = group.match(userAgent.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    ParsedDeviceUa out{m.captured(2), std::nullopt, std::nullopt};
    for (const QString &raw : m.captured(1).split(u';')) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty() || piece.startsWith(QLatin1String("id=")))
            continue;
        // The first piece that starts with a known system name becomes the OS label, and the first
        // other piece the device label. "(Windows 11; id=0a1b2c3d)" therefore yields an OS label
        // and no device label.
        if (!out.osLabel && os.match(piece).hasMatch())
            out.osLabel = piece;
        else if (!out.deviceLabel)
            out.deviceLabel = piece;
    }
    return out;
}

} // namespace vesk::account
