/*
 * Turns lifecycle states into text names and back through one shared table, so both directions
 * agree.
 */
#include "core/mihomo_state.h"

#include <array>
#include <utility>

namespace vesk {

namespace {

// A new state needs a row here and a larger count, or its name is empty.
constexpr std::array<std::pair<MihomoState, const char *>, 6> kNames{{
    {MihomoState::idle, "idle"},
    {MihomoState::starting, "starting"},
    {MihomoState::running, "running"},
    {MihomoState::stopping, "stopping"},
    {MihomoState::stopped, "stopped"},
    {MihomoState::crashed, "crashed"},
}};

} // namespace

QString toJsonName(MihomoState state)
{
    for (const auto &[value, name] : kNames) {
        if (value == state) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<MihomoState> mihomoStateFromJsonName(const QString &name)
{
    for (const auto &[value, text] : kNames) {
        // The match is exact: "Running" gives none.
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace vesk
