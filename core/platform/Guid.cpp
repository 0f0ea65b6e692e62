#include "core/platform/Guid.h"

#include <QRandomGenerator>

namespace platform {
namespace {
GuidSource& Source() {
    static GuidSource source;
    return source;
}
}  // namespace

bool NewGuid(GuidBytes& bytes) {
    if (Source()) return Source()(bytes);
    auto* rng = QRandomGenerator::system();
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng->bounded(256));
    // Version 4 and the RFC 4122 variant, placed where a GUID keeps them in memory:
    // Data3 is little-endian, so its high byte (the version) is byte 7.
    bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return true;
}

GuidSource SetGuidSource(GuidSource source) {
    GuidSource previous = std::move(Source());
    Source() = std::move(source);
    return previous;
}

}  // namespace platform
