#include "timer/HighResTimer.h"

#include <QLoggingCategory>
#include <QTimerEvent>

#include "timer/VariantCoerce.h"

namespace {
Q_LOGGING_CATEGORY(lcTimer, "ticklet.timer")

const QString kInterval = QStringLiteral("Interval");
const QString kEnabled = QStringLiteral("Enabled");
}  // namespace

HighResTimer::HighResTimer(QObject* parent) : QObject(parent) {}

HighResTimer::~HighResTimer() { Terminate(); }

void HighResTimer::SetEnabled(bool value) {
    mEnabled = value;
    ApplyTimerState();
}

void HighResTimer::SetInterval(qint32& value) {
    if (value < 0) value = 0;
    mInterval = value;
    // A running timer goes silently; the state update then restarts it (StartTimer) or,
    // for the interval 0, finds the id still held and reports the stop (StopTimer).
    if (mTimerID != 0) KillHeldTimer();
    ApplyTimerState();
}

void HighResTimer::SetInterval(const qint32& value) {
    qint32 copy = value;
    SetInterval(copy);
}

void HighResTimer::SetUserModeSource(std::function<bool()> userMode) { mUserMode = std::move(userMode); }

bool HighResTimer::UserMode() const { return mUserMode ? mUserMode() : true; }

void HighResTimer::ApplyTimerState() {
    // No timer and no event exist while the container is being designed.
    if (!UserMode()) return;

    if (mEnabled && mInterval != 0) {
        if (mTimerID != 0) KillHeldTimer();
        mTimerID = mdlTimerCallBack::SetTimer(this, mInterval);
        mTimerRunning = mTimerID != 0;
        // A refused timer (id 0) has nothing to be found by, so it is not registered:
        // the table only ever points at controls whose timer runs.
        if (mTimerRunning) mdlTimerCallBack::AddTimer(mdlTimerCallBack::TimerKey(mTimerID), this);
        else qCWarning(lcTimer) << "the system refused a timer of" << mInterval << "ms";
        emit StartTimer(mInterval);  // a handler may end this control: nothing follows
    } else if (mTimerID != 0) {
        KillHeldTimer();
        mTimerID = 0;
        emit StopTimer();
    }
}

void HighResTimer::KillHeldTimer() {
    if (!mTimerRunning) return;
    mdlTimerCallBack::KillTimer(this, mTimerID);
    mdlTimerCallBack::RemoveTimer(mdlTimerCallBack::TimerKey(mTimerID));
    mTimerRunning = false;
}

void HighResTimer::Terminate() {
    if (mTimerID != 0) KillHeldTimer();
    mTimerID = 0;
}

void HighResTimer::InitProperties() {
    SetEnabled(false);
    SetInterval(0);
}

void HighResTimer::ReadProperties(ticklet::PropertyBag& bag) {
    // A stored value that does not convert (a hand-edited window file) keeps the default.
    bool enabled = false;
    const QVariant storedEnabled = bag.ReadProperty(kEnabled, false);
    if (ticklet::ToBoolean(storedEnabled, enabled) != ticklet::Coercion::Ok) {
        qCWarning(lcTimer) << "stored Enabled value" << storedEnabled << "is not a Boolean; using False";
        enabled = false;
    }
    SetEnabled(enabled);

    qint32 interval = 0;
    const QVariant storedInterval = bag.ReadProperty(kInterval, 0);
    if (ticklet::ToLong(storedInterval, interval) != ticklet::Coercion::Ok) {
        qCWarning(lcTimer) << "stored Interval value" << storedInterval << "is not a 32-bit number; using 0";
        interval = 0;
    }
    SetInterval(interval);
}

void HighResTimer::WriteProperties(ticklet::PropertyBag& bag) const {
    bag.WriteProperty(kInterval, mInterval, 0);
    bag.WriteProperty(kEnabled, mEnabled, false);
}

QSize HighResTimer::Resize(const QSize& requestedTwips) {
    Q_UNUSED(requestedTwips);
    return Extent();
}

void HighResTimer::timerEvent(QTimerEvent* event) { mdlTimerCallBack::TimerProc(event->timerId()); }

void HighResTimer::RaiseTimerEvent() { emit Timer(); }
