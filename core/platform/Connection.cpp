#include "core/platform/Connection.h"

#include <cerrno>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The last answer of the interface list, kept until the kernel tells of a change of any
// link: the scheduled check tests the connection before each feed, and reading the list
// costs more than a request to a near server. The kernel's link messages arrive on a
// netlink socket subscribed before the first reading, so no change can fall between a
// reading and the messages. Where that socket cannot be had, each test reads the list.
class LinkWatch {
public:
    LinkWatch() {
        socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket_ < 0) return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK;
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;
    ~LinkWatch() {
        if (socket_ >= 0) ::close(socket_);
    }

    bool Up() {
        const std::lock_guard lock(mutex_);
        if (socket_ < 0) return AnyInterfaceUp();
        if (!known_ || ChangeTold()) {
            up_ = AnyInterfaceUp();
            known_ = true;
        }
        return up_;
    }

private:
    // Reads every message waiting; true when there was one, or when messages were lost.
    bool ChangeTold() const {
        char buffer[8192];
        bool told = false;
        for (;;) {
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                told = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return told;
            return true;  // an overrun (ENOBUFS) or a closed socket: read the list again
        }
    }

    std::mutex mutex_;
    int socket_ = -1;
    bool known_ = false;
    bool up_ = false;
};

bool InterfacesUp() {
    static LinkWatch watch;
    return watch.Up();
}
}  // namespace

bool InternetConnected() { return Probe() ? Probe()() : InterfacesUp(); }

ConnectionProbe SetConnectionProbe(ConnectionProbe probe) {
    ConnectionProbe previous = std::move(Probe());
    Probe() = std::move(probe);
    return previous;
}

}  // namespace platform
