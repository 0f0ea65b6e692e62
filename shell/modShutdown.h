#pragma once
// Ways the program is ended from outside, turned into an orderly close on the event
// loop: the termination signals (SIGTERM, SIGINT, SIGHUP) and the end of the desktop
// session. Neither asks the user anything; both end the program through
// frmMain::EndProgram, so the scheduler clock logs its stop, the tray icon goes and no
// file is cut off in the middle of a write.
#include <functional>

namespace modShutdown {

// Catches SIGTERM, SIGINT and SIGHUP. The signal handler only writes the signal's number
// into a pipe, where it waits until InstallSignalHandlers hands it to the event loop; so a
// signal from the program's first moment on is kept, not lost and not fatal. Needs no
// application object. False when the pipe or a handler could not be set up.
bool CatchSignals();

// Catches the signals (CatchSignals) and runs handler for each on the event loop (also
// inside nested loops: a modal dialog, a scheduled check's wait), a signal caught before
// included. Needs the application object. False when the pipe or a handler could not be
// set up. Installing again replaces the handler.
using SignalHandler = std::function<void(int signalNumber)>;
bool InstallSignalHandlers(SignalHandler handler);
// Puts the earlier signal dispositions back.
void RemoveSignalHandlers();

// A test of the running program (TOLVANE_TEST_MODE=1) names a point of the start in
// TOLVANE_TEST_SIGTERM_AT ("start", "splash-show", "splash-count", "clock-box",
// "language-dialog", "main-show", "main-up"): the program sends itself SIGTERM there, after saying so on its
// error output ("SIGTERM raised at <point>"). Nothing else sets these variables.
void RaiseAtTestPoint(const char* point);

// The desktop session: its session manager's request to commit data asks not to be
// restarted by the session (the autostart entry starts the program), and the quit it
// sends when the session ends closes the program without the close reminder. The
// application quitting by any other way still closes the main window in order. Either
// way the read marks still pending are saved (FeedDataWriter) before the program ends.
void WatchSession();
void StopWatchingSession();

// Everything above, ending the program through the main window.
void Install();

}  // namespace modShutdown
