#pragma once

#include "models/config.h"

#include <nlohmann/json.hpp>

namespace vesk::screens {

// The profile the pictures are taken with: several groups of every common kind over a few hundred nodes
// in many regions, as a real subscription looks, on top of `base` (the stand-in's ports and secret).
nlohmann::ordered_json sampleProfile(const nlohmann::ordered_json &base);

// Delays for every node of the sample profile: most answer within a second, some time out, some fail.
nlohmann::ordered_json sampleDelayScript();

// The profile entry the pages show: id "sample", with a rule override of every common kind.
models::Profile sampleOverrideProfile();

} // namespace vesk::screens
