/*
 * Answers from a replaceable source when one is set, and otherwise reads the numbers from the
 * kernel release that uname gives.
 */
#include "core/platform/OsVersion.h"

#include <sys/utsname.h>

#include <cstdio>

namespace platform {
namespace {
OsVersionSource& Source() {
    static OsVersionSource source;
    return source;
}
}  // namespace

bool GetOsVersion(OsVersionInfo& info) {
    if (Source()) return Source()(info);
    utsname name{};
    if (uname(&name) != 0) return false;
    int major = 0;
    int minor = 0;
    // "5.15.0" gives 5 and 15. One number is enough; minor then stays 0.
    if (std::sscanf(name.release, "%d.%d", &major, &minor) < 1) return false;
    info = OsVersionInfo{2, major, minor};
    return true;
}

OsVersionSource SetOsVersionSource(OsVersionSource source) {
    OsVersionSource previous = std::move(Source());
    Source() = std::move(source);
    return previous;
}

}  // namespace platform
