#pragma once
// Work on a large feed that cannot be cut into slices (parsing a whole document, saving a
// whole Feed Data file, writing the copy of a large answer) runs on a thread of its own,
// while the thread that asked pauses about every 10 ms, so that the window paints and
// answers meanwhile (SliceClock does the same for work that can be cut). The work must
// touch nothing that a pause may touch: it gets its own copies, or what only its caller
// holds.
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace AwayWork {

// The size from which a text or file counts as large: below it the work is done at once
// on the calling thread (a thread of its own would cost more than it saves).
constexpr qsizetype kLargeBytes = 512 * 1024;

// Runs work on a new thread and pause here until it has ended; once pause says to stop,
// it is not called again and the wait goes on without it. Without a pause, or when the
// work is not large, it runs here. Returns what work returned.
template <typename Work>
auto Run(Work&& work, const std::function<bool()>& pause, bool large = true) -> decltype(work()) {
    if (!pause || !large) return work();
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    bool pausing = true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (pausing && !pause()) pausing = false;
    }
    return done.get();
}

}  // namespace AwayWork
