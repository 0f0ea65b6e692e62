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

Attempt Run(platform::HttpRequest& request, const QString& url, QTimer& timeout, const QObject* guard) {
    const QPointer<const QObject> alive(guard);
    try {
        request.Abort();
        request.Open(QStringLiteral("GET"), url);
        request.SetRequestHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
        request.Send();
    } catch (const platform::VbError& e) {
        return {AttemptResult::Refused, e.Description()};
    }

    timeout.start(CurrentTimeouts().RequestMs);
    QEventLoop loop;
    QObject::connect(&request, &platform::HttpRequest::completed, &loop, &QEventLoop::quit);
    const QMetaObject::Connection onTimeout = QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (guard) QObject::connect(guard, &QObject::destroyed, &loop, &QEventLoop::quit);

    if (request.ReadyState() != platform::HttpRequest::kCompleted) loop.exec();

    // The guard's members (the timer among them) are gone with it.
    if (guard && !alive) return {AttemptResult::Abandoned, {}};
    QObject::disconnect(onTimeout);
    if (request.ReadyState() == platform::HttpRequest::kCompleted) return {AttemptResult::Completed, {}};
    return {AttemptResult::TimedOut, {}};
}

}  // namespace FeedFetch
