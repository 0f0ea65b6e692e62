#pragma once
// Message pumping, tick count, sleep and beep.
#include <QtGlobal>

namespace platform {

// Runs pending events once (timers, network, input), then returns.
void DoEvents();

// Milliseconds since an arbitrary start, monotonic.
qint64 TickCount();

// Blocks the calling thread.
void Sleep(int milliseconds);

// The system's warning sound.
void Beep();

}  // namespace platform
