#pragma once

#include <QColor>
#include <QList>

#include <memory>
#include <optional>

namespace vesk::platform {

// The system's dynamic colour facility: its core palette and accent colour, where the system has them.
class DynamicColor {
public:
    virtual ~DynamicColor() = default;
    // None when the system offers no palette.
    virtual std::optional<QList<QColor>> corePalette() = 0;
    // None when the system offers no accent colour.
    virtual std::optional<QColor> accentColor() = 0;
};

// This platform has no such facility: the stand-in reports nothing.
class NoDynamicColor final : public DynamicColor {
public:
    std::optional<QList<QColor>> corePalette() override { return std::nullopt; }
    std::optional<QColor> accentColor() override { return std::nullopt; }
};

std::unique_ptr<DynamicColor> createDynamicColor();

} // namespace vesk::platform
