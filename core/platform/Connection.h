#pragma once
// The system's Internet connection state: true when a network interface other than
// loopback is up and running. Tests replace the probe.
#include <functional>

namespace platform {

using ConnectionProbe = std::function<bool()>;

bool InternetConnected();

// Replaces the probe; returns the previous one. An empty probe restores the real one.
ConnectionProbe SetConnectionProbe(ConnectionProbe probe);

}  // namespace platform
