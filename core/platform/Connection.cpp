#include "core/platform/Connection.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace platform {
namespace {
ConnectionProbe& Probe() {
    static ConnectionProbe probe;
    return probe;
}

bool AnyInterfaceUp() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
        const unsigned flags = a->ifa_flags;
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}
}  // namespace

bool InternetConnected() { return Probe() ? Probe()() : AnyInterfaceUp(); }

ConnectionProbe SetConnectionProbe(ConnectionProbe probe) {
    ConnectionProbe previous = std::move(Probe());
    Probe() = std::move(probe);
    return previous;
}

}  // namespace platform
