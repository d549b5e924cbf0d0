/*
 * Supplies a dynamic colour source that reports no colours.
 */
#include "platform/dynamic_color.h"

namespace vesk::platform {

std::unique_ptr<DynamicColor> createDynamicColor()
{
    return std::make_unique<NoDynamicColor>();
}

} // namespace vesk::platform
