#pragma once
// One HTTP GET of a feed address, waited for in a local event loop: the wait ends when
// the answer arrives, when the time-out timer fires, or when the object that asked for
// the fetch is destroyed (a window closed while it waits). Timer events, clicks and
// other windows keep running during the wait; the processor is not kept busy.
#include <QString>
#include <functional>

#include "core/platform/HttpRequest.h"

class QTimer;

namespace FeedFetch {

// The waits of a feed window. Tests shorten them.
struct Timeouts {
    int RequestMs = 10000;   // how long a request is awaited
    int StartDelayMs = 400;  // from a feed window's load to its first load of items
    int CheckFeedMs = 6000;  // the feed dialog's check of a new address
};
Timeouts CurrentTimeouts();
// Replaces the waits for the whole process; Timeouts{} restores the defaults.
void SetTimeouts(const Timeouts& timeouts);

enum class AttemptResult {
    Completed,  // an answer arrived (any HTTP status), or the exchange failed below HTTP:
                // see HttpRequest::TransportFailed
    TimedOut,   // the timer fired first; the request is still pending (abort it)
    Refused,    // the request object refused the address; Error says why
    Abandoned,  // the guard was destroyed during the wait: touch nothing of it
};

// Ends a fetch's wait from outside: its owner calls Stop() when it goes away (a window
// that closes). Destroying the stopper ends the wait as well.
class FetchStopper : public platform::WaitStopper {
public:
    using WaitStopper::WaitStopper;
};

struct Attempt {
    AttemptResult Result = AttemptResult::Completed;
    QString Error;
};

// Aborts whatever the request does, opens a GET of url with "Cache-Control: no-cache"
// and sends it. Refused (with why) when the request object refuses the address, else
// Completed: the request is on its way (await it with Await).
Attempt Send(platform::HttpRequest& request, const QString& url);

// Waits for a request that Send sent, as Run waits.
Attempt Await(platform::HttpRequest& request, QTimer& timeout, const FetchStopper* stopper, int timeoutMs = -1);

// Aborts whatever the request does, opens a GET of url with "Cache-Control: no-cache"
// (and no header of our own besides), sends it and waits. The timeout timer is started
// with timeoutMs (CurrentTimeouts().RequestMs when negative) and left running; its owner
// stops it. stopper may be
// null; when it is stopped or destroyed (with its owner) during the wait, the wait ends
// with Abandoned, and neither the stopper's owner nor the timer may then be touched.
// sent, when given, is called once the request has gone out and before the wait starts
// (the scheduled check logs that moment); it must not pump messages.
Attempt Run(platform::HttpRequest& request, const QString& url, QTimer& timeout, const FetchStopper* stopper,
            const std::function<void()>& sent = {}, int timeoutMs = -1);

}  // namespace FeedFetch
