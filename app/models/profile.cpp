/*
 * Builds profiles from subscription URLs, usage headers and stored JSON, and finds the YAML file
 * that belongs to each profile. Stored URLs pass through one process-wide codec, so
 * setProfileUrlCodec has to run before profiles that depend on it are read or written. The file
 * functions all get their path from profilePath, which checks the id before it becomes a file
 * name. Failures are returned as text, and missing usage figures count as zero.
 */
#include "models/profile.h"

#include "common/app_path.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/record_fields.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <limits>

namespace vesk::models {

using record::describe;
using record::field;

// ---- SubscriptionInfo

std::optional<qint64> parseHeaderInteger(QStringView text)
{
    // Accepts surrounding spaces, one sign and a 0x prefix: " -0x1F " gives −31. An empty text, a
    // stray character as in "1.5" or a number outside the 64-bit range gives none.
    QStringView t = text.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    // The prefix counts only with something after it; a bare "0x" stays decimal and is refused at
    // the "x".
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Magnitudes up to 2^63 so that the smallest negative value fits.
    quint64 magnitude = 0;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    for (QChar c : t) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        // Tests before multiplying, so the product cannot wrap. For 9223372036854775808 the last
        // digit is 8 and the magnitude 922337203685477580: as a positive number the bound is
        // (limit − 8) / 10 = 922337203685477579 and it is refused, while after a minus sign the
        // limit is one higher, the bound is 922337203685477580 and it passes.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // A magnitude of 2^63 has no positive qint64 to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == quint64(1) << 63 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

SubscriptionInfo SubscriptionInfo::formHString(const QString &value)
{
    OrderedMap<QString, std::optional<qint64>> figures;
    for (const QString &rawPart : value.split(QLatin1Char(';'))) {
        const QStringList pieces = rawPart.trimmed().split(QLatin1Char('='));
        // Skips parts without "=" or without a key, such as the empty one after a trailing ";".
        if (pieces.size() < 2 || pieces.front().isEmpty())
            continue;
        figures.insert(pieces[0], parseHeaderInteger(pieces[1]));
    }
    // An absent figure and an unreadable one both become 0: "upload=10; total=abc" gives 10, 0, 0,
    // 0.
    const auto figure = [&](const char *key) { return figures.value(QString::fromLatin1(key)).value_or(0); };
    return {figure("upload"), figure("download"), figure("total"), figure("expire")};
}

namespace {
constexpr auto subscriptionInfoFields = describe(
    "SubscriptionInfo", field("upload", &SubscriptionInfo::upload), field("download", &SubscriptionInfo::download),
    field("total", &SubscriptionInfo::total), field("expire", &SubscriptionInfo::expire));
} // namespace

VESK_DEFINE_JSON_RECORD(SubscriptionInfo, subscriptionInfoFields)

std::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFormCore(const Json *object)
{
    // Absent usage data is a success holding none, so callers can tell it from data that could not
    // be read.
    if (!object || object->is_null())
        return std::optional<SubscriptionInfo>();
    try {
        // The reader reports a bad value by throwing; the catch below turns that into the returned
        // error. The core's keys are capitalised, so the record's own table cannot be used here.
        json::Reader in(*object);
        return std::optional<SubscriptionInfo>(SubscriptionInfo{in.integer("Upload", 0), in.integer("Download", 0),
                                                                in.integer("Total", 0), in.integer("Expire", 0)});
    } catch (const json::ReadError &e) {
        return std::unexpected(e.text());
    }
}

// ---- Override

OverrideRule
OverrideRule::updateRules(const std::function<std::optional<QList<Rule>>(const QList<Rule> &)> &update) const
{
    OverrideRule next = *this;
    // The change is made on a copy, so this object stays as it was. When `update` returns none the
    // copy is returned unchanged; otherwise the new list replaces the one that `type` selects, and
    // the other list is kept.
    if (auto replaced = update(rules()))
        (type == OverrideRuleType::override ? next.overrideRules : next.addedRules) = std::move(*replaced);
    return next;
}

namespace {
constexpr auto overrideRuleFields =
    describe("OverrideRule", field("type", &OverrideRule::type), field("overrideRules", &OverrideRule::overrideRules),
             field("addedRules", &OverrideRule::addedRules));
} // namespace

VESK_DEFINE_JSON_RECORD(OverrideRule, overrideRuleFields)

QStringList OverrideData::runningRule() const
{
    QStringList out;
    // Switching the override off yields no rules but leaves the stored ones in place.
    if (!enable)
        return out;
    for (const Rule &r : rule.rules())
        out.push_back(r.value);
    return out;
}

namespace {
constexpr auto overrideDataFields =
    describe("OverrideData", field("enable", &OverrideData::enable), field("rule", &OverrideData::rule));
} // namespace

VESK_DEFINE_JSON_RECORD(OverrideData, overrideDataFields)

// ---- Profile

namespace {
ProfileUrlCodec &urlCodec()
{
    // Shared by the whole process without a lock, so the codec must be set before another thread
    // reads or writes profiles.
    static ProfileUrlCodec codec;
    return codec;
}
} // namespace

void setProfileUrlCodec(ProfileUrlCodec codec)
{
    urlCodec() = std::move(codec);
}

Profile Profile::normal(const QString &url)
{
    return normal(url, Clock::instance().now().toMSecsSinceEpoch());
}

Profile Profile::normal(const QString &url, qint64 nowMs)
{
    Profile p;
    // The id is the creation time in milliseconds and also becomes the file name, so two profiles
    // need different `nowMs` values: getProfile would find only the first of two equal ids.
    p.id = QString::number(nowMs);
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

namespace {
// A stored value that is not text reads as no URL rather than failing the whole configuration.
QString readUrl(const json::Reader &in, std::string_view key)
{
    const Json *url = in.find(key);
    if (!url || !url->is_string())
        return {};
    const QString stored = json::toQString(*url);
    // Without a codec, or for an empty text, the stored value is used as it stands. These
    // conditions mirror those in writeUrl; if they differed, a written URL would not read back the
    // same.
    return urlCodec().deobfuscate && !stored.isEmpty() ? urlCodec().deobfuscate(stored) : stored;
}

Json writeUrl(const QString &url)
{
    return (urlCodec().obfuscate && !url.isEmpty() ? urlCodec().obfuscate(url) : url).toStdString();
}

// The URL needs its own reader and writer for the codec and a masked text form. isUpdating
// describes a running operation, so it appears in the text form only and is not stored.
constexpr auto profileFields =
    describe("Profile", field("id", &Profile::id).required(), field("label", &Profile::label),
             field("currentGroupName", &Profile::currentGroupName),
             field("url", &Profile::url).readWith(readUrl).writeWith(writeUrl).textWith(maskedUrl),
             field("lastUpdateDate", &Profile::lastUpdateDate),
             field("autoUpdateDuration", &Profile::autoUpdateDuration).required(),
             field("subscriptionInfo", &Profile::subscriptionInfo), field("autoUpdate", &Profile::autoUpdate),
             field("selectedMap", &Profile::selectedMap), field("unfoldSet", &Profile::unfoldSet),
             field("overrideData", &Profile::overrideData), record::textOnly("isUpdating", &Profile::isUpdating));
} // namespace

VESK_DEFINE_JSON_RECORD(Profile, profileFields)

QString maskedUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    const QUrl parsed(url);
    // Without both a scheme and a host there is no telling which part is private, so the whole
    // text is masked. Otherwise only those two are kept; user info, port, path and query, where
    // subscription tokens tend to sit, are dropped.
    if (parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return QStringLiteral("***");
    return parsed.scheme() + QStringLiteral("://") + parsed.host();
}

const Profile *getProfile(const QList<Profile> &profiles, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    // The first match wins. The pointer refers into the caller's list and must not outlive it or a
    // change to it.
    for (const Profile &p : profiles)
        if (p.id == *id)
            return &p;
    return nullptr;
}

// The id comes from stored data: one that could name a path outside the folder gets an error, never a path.
std::expected<QString, QString> profilePath(const Profile &profile, const QString &profilesDir)
{
    if (auto valid = AppPath::checkProfileId(profile.id); !valid)
        return std::unexpected(valid.error());
    return QDir(profilesDir).filePath(profile.id + QStringLiteral(".yaml"));
}

std::expected<QString, QString> getProfileFile(const Profile &profile, const QString &profilesDir)
{
    const auto checked = profilePath(profile, profilesDir);
    if (!checked)
        return checked;
    const QString &path = *checked;
    // An existing file is returned untouched; only a missing one leads to creating the folder and
    // then an empty file.
    if (QFileInfo::exists(path))
        return path;
    if (!QDir().mkpath(profilesDir))
        return std::unexpected(QStringLiteral("FileSystemException: cannot create folder ") + profilesDir);
    // Create-only: another writer may have created it meanwhile, and its content stays.
    if (auto created = platform::writeFileAtomically(path, {}, {.replace = false});
        !created && created.error().code != EEXIST) {
        // EEXIST does not get here: it means the file is now present, which is all the caller
        // needs.
        return std::unexpected(QStringLiteral("FileSystemException: cannot create ") + path + QStringLiteral(": ") +
                               created.error().message);
    }
    return path;
}

std::expected<qint64, QString> profileLastModified(const Profile &profile, const QString &profilesDir)
{
    // Uses profilePath rather than getProfileFile, so asking for the time never creates the file.
    const auto path = profilePath(profile, profilesDir);
    if (!path)
        return std::unexpected(path.error());
    const QFileInfo info(*path);
    // A profile whose file does not exist yet reports 0, not an error.
    if (!info.exists())
        return 0;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::unexpected(QStringLiteral("FileSystemException: cannot read the time of ") + info.filePath());
    // The result is in microseconds at millisecond precision: 1700000000123 ms becomes
    // 1700000000123000.
    return modified.toMSecsSinceEpoch() * 1000;
}

} // namespace vesk::models
