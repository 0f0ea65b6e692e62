#pragma once
// The operating-system version, reported as the NT family (platform id 2) with the
// major and minor version of the running kernel. Tests replace it.
#include <functional>

namespace platform {

struct OsVersionInfo {
    int platformId = 2;
    int major = 0;
    int minor = 0;
};

using OsVersionSource = std::function<bool(OsVersionInfo& info)>;

// False when the version cannot be read.
bool GetOsVersion(OsVersionInfo& info);

OsVersionSource SetOsVersionSource(OsVersionSource source);

}  // namespace platform
