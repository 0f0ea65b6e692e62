#pragma once
// Work on a large feed that cannot be cut into slices (parsing a whole document, saving a
// whole Feed Data file, writing the copy of a large answer) runs on a thread of its own,
// while the thread that asked pauses whenever a slice is over (SliceClock, as for work
// that can be cut), so that the window paints and answers meanwhile. The work must
// touch nothing that a pause may touch: it gets its own copies, or what only its caller
// holds.
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include "feeds/SliceClock.h"

namespace AwayWork {

// The size from which a text or file counts as large: below it the work is done at once
// on the calling thread (a thread of its own would cost more than it saves).
constexpr qsizetype kLargeBytes = 512 * 1024;

// For tests: runs on the work's thread before each piece of work done there, so that a
// test can hold the work until it has seen what it waits for (the caller's pause, a click
// in it) whatever the speed of the machine. Set it only while no such work runs; returns
// the previous one.
using BeforeWork = std::function<void()>;
inline BeforeWork& BeforeWorkHook() {
    static BeforeWork hook;
    return hook;
}
inline BeforeWork SetBeforeWork(BeforeWork hook) { return std::exchange(BeforeWorkHook(), std::move(hook)); }

// Runs work on a new thread and pause here whenever a slice of the wait is over
// (SliceClock), until the work has ended; once pause says to stop, it is not called again
// and the wait goes on without it. Without a pause, or when the work is not large, it runs
// here. Returns what work returned.
template <typename Work>
auto Run(Work&& work, const std::function<bool()>& pause, bool large = true) -> decltype(work()) {
    if (!pause || !large) return work();
    auto done = std::async(std::launch::async, [&work, before = BeforeWorkHook()] {
        if (before) before();
        return work();
    });
    SliceClock clock;
    bool pausing = true;
    // How often the wait looks whether its slice is over.
    constexpr std::chrono::milliseconds kLook(5);
    while (done.wait_for(kLook) != std::future_status::ready) {
        if (pausing && !clock.Step(pause)) pausing = false;
    }
    return done.get();
}

}  // namespace AwayWork
