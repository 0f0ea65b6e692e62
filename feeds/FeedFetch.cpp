#include "feeds/FeedFetch.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"

namespace FeedFetch {
namespace {
Timeouts& Current() {
    static Timeouts timeouts;
    return timeouts;
}
}  // namespace

Timeouts CurrentTimeouts() { return Current(); }

void SetTimeouts(const Timeouts& timeouts) { Current() = timeouts; }

void FetchStopper::Stop() {
    if (stopped_) return;
    stopped_ = true;
    emit stopped();
}

Attempt Run(platform::HttpRequest& request, const QString& url, QTimer& timeout, const FetchStopper* stopper,
            const std::function<void()>& sent, int timeoutMs) {
    const QPointer<const FetchStopper> alive(stopper);
    if (stopper && stopper->Stopped()) return {AttemptResult::Abandoned, {}};
    try {
        request.Abort();
        request.Open(QStringLiteral("GET"), url);
        request.SetRequestHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
        request.Send();
    } catch (const platform::VbError& e) {
        return {AttemptResult::Refused, e.Description()};
    }
    if (sent) sent();

    timeout.start(timeoutMs >= 0 ? timeoutMs : CurrentTimeouts().RequestMs);
    QEventLoop loop;
    QObject::connect(&request, &platform::HttpRequest::completed, &loop, &QEventLoop::quit);
    const QMetaObject::Connection onTimeout = QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (stopper) {
        QObject::connect(stopper, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(stopper, &FetchStopper::stopped, &loop, &QEventLoop::quit);
    }

    if (request.ReadyState() != platform::HttpRequest::kCompleted) loop.exec();

    // The stopper's owner (and the timer with it) may be gone.
    if (stopper && (!alive || alive->Stopped())) return {AttemptResult::Abandoned, {}};
    QObject::disconnect(onTimeout);
    if (request.ReadyState() == platform::HttpRequest::kCompleted) return {AttemptResult::Completed, {}};
    return {AttemptResult::TimedOut, {}};
}

}  // namespace FeedFetch
