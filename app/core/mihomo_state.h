#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace vesk {

// The lifecycle of one core run.
enum class MihomoState { idle, starting, running, stopping, stopped, crashed };

QString toJsonName(MihomoState state);
std::optional<MihomoState> mihomoStateFromJsonName(const QString &name);

} // namespace vesk

Q_DECLARE_METATYPE(vesk::MihomoState)
