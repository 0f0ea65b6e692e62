#pragma once
// GUID generation: 16 random bytes of a version-4 GUID in memory order. Tests replace
// the source to get known bytes or a failure.
#include <array>
#include <cstdint>
#include <functional>

namespace platform {

using GuidBytes = std::array<std::uint8_t, 16>;
using GuidSource = std::function<bool(GuidBytes& bytes)>;

// Fills the bytes with a new GUID; false when none can be made.
bool NewGuid(GuidBytes& bytes);

GuidSource SetGuidSource(GuidSource source);

}  // namespace platform
