/*
 * Sends one GET and waits for its end, turning what the request object throws or reports into an
 * Attempt. Run chains Send and Await, and a refused send never reaches the wait.
 */
#include "feeds/FeedFetch.h"

#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"

namespace FeedFetch {
namespace {
// Returned by reference, so SetTimeouts writes the same object that CurrentTimeouts copies from.
Timeouts& Current() {
    static Timeouts timeouts;
    return timeouts;
}
}  // namespace

Timeouts CurrentTimeouts() { return Current(); }

void SetTimeouts(const Timeouts& timeouts) { Current() = timeouts; }

Attempt Send(platform::HttpRequest& request, const QString& url) {
    try {
        // After a TimedOut attempt the request is still pending, so it is dropped before being
        // opened again.
        request.Abort();
        request.Open(QStringLiteral("GET"), url);
        request.SetRequestHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
        request.Send();
    } catch (const platform::VbError& e) {
        return {AttemptResult::Refused, e.Description()};
    }
    return {AttemptResult::Completed, {}};
}

Attempt Await(platform::HttpRequest& request, QTimer& timeout, const FetchStopper* stopper, int timeoutMs) {
    // Zero is passed on as given; only a negative value, such as the default -1, takes RequestMs.
    switch (request.WaitForAnswer(timeout, timeoutMs >= 0 ? timeoutMs : CurrentTimeouts().RequestMs, stopper)) {
    case platform::HttpRequest::WaitEnd::Answered: return {AttemptResult::Completed, {}};
    case platform::HttpRequest::WaitEnd::TimedOut: return {AttemptResult::TimedOut, {}};
    case platform::HttpRequest::WaitEnd::Abandoned: break;
    }
    return {AttemptResult::Abandoned, {}};
}

Attempt Run(platform::HttpRequest& request, const QString& url, QTimer& timeout, const FetchStopper* stopper,
            const std::function<void()>& sent, int timeoutMs) {
    // Already stopped: nothing goes out and sent is not called.
    if (stopper && stopper->Stopped()) return {AttemptResult::Abandoned, {}};
    if (Attempt sending = Send(request, url); sending.Result != AttemptResult::Completed) return sending;
    if (sent) sent();
    return Await(request, timeout, stopper, timeoutMs);
}

}  // namespace FeedFetch
