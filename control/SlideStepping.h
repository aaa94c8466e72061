#pragma once

#include <cstdint>

namespace zovovazi {

// The slide a step of delta most likely reached when the application does not report its slide: one
// further on or back, never below 1 and never beyond a known total (a total of 0 is unknown).
std::int64_t optimisticSlide(std::int64_t current, std::int64_t total, int delta);

}  // namespace zovovazi
