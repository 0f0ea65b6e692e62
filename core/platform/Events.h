#pragma once
// Message pumping and beep.

namespace platform {

// Runs pending events once (timers, network, input), then returns.
void DoEvents();

// The system's warning sound.
void Beep();

}  // namespace platform
