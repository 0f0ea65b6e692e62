#pragma once
// Long work on the window's thread (storing or listing a feed of many thousand items)
// stops after each slice of about kSliceMs for a pause, in which the window paints and
// answers. The clock tells when a slice is over; the work decides what a pause does.
#include <QElapsedTimer>
#include <functional>

class SliceClock {
public:
    static constexpr int kSliceMs = 50;
    // The length of a slice for the whole process; tests shorten it (0: a pause after
    // every step). A negative length gives kSliceMs again.
    static void SetSliceMs(int ms) { sliceMs_ = ms < 0 ? kSliceMs : ms; }

    SliceClock() { timer_.start(); }
    // True when the running slice has had its time.
    bool Due() const { return timer_.elapsed() >= sliceMs_; }
    // A new slice starts (after the pause).
    void Restart() { timer_.restart(); }

    // After a step of the work: once the slice has had its time, pause runs (when there
    // is one) and a new slice starts. False when the pause says to stop.
    bool Step(const std::function<bool()>& pause) {
        if (!pause || !Due()) return true;
        paused_ = true;
        if (!pause()) return false;
        Restart();
        return true;
    }
    // Whether the work paused at all.
    bool Paused() const { return paused_; }

private:
    static inline int sliceMs_ = kSliceMs;
    QElapsedTimer timer_;
    bool paused_ = false;
};
