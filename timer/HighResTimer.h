#pragma once
// HighResTimer: an invisible control that raises Timer once per interval. It wraps a
// timer of the operating system (a timer of the creating thread, delivered by its event
// loop) and announces each start and stop of that timer with StartTimer and StopTimer.
//
// Enabled and Interval drive one state update: enabled with a non-zero interval runs a
// timer (a change restarts it and raises StartTimer only), anything else stops a running
// one (StopTimer). While the container is being designed the values are only stored.
#include <QObject>
#include <QSize>
#include <functional>

#include "timer/PropertyBag.h"
#include "timer/mdlTimerCallBack.h"

class HighResTimer : public QObject {
    Q_OBJECT

public:
    // The size the control keeps in a designer: 525 x 525 twips (926 x 926 HIMETRIC).
    static constexpr int kExtentTwips = 525;

    explicit HighResTimer(QObject* parent = nullptr);
    // Terminate: a running timer stops without an event.
    ~HighResTimer() override;

    HighResTimer(const HighResTimer&) = delete;
    HighResTimer& operator=(const HighResTimer&) = delete;

    bool Enabled() const { return mEnabled; }
    void SetEnabled(bool value);

    // Milliseconds, never negative.
    qint32 Interval() const { return mInterval; }
    // The argument is taken by reference: a negative value becomes 0 in the caller's
    // variable too.
    void SetInterval(qint32& value);
    void SetInterval(const qint32& value);

    // The container's ambient user-mode flag: false while it is being designed. Asked on
    // every state update; without a source the control is at run time.
    void SetUserModeSource(std::function<bool()> userMode);
    bool UserMode() const;

    // Life-cycle handlers the container raises.
    // A new control: Enabled false, then Interval 0.
    void InitProperties();
    // A stored control: "Enabled" first, then "Interval", through the setters, so a stored
    // running timer starts while its interval is read.
    void ReadProperties(ticklet::PropertyBag& bag);
    // "Interval" first, then "Enabled"; defaults are not stored.
    void WriteProperties(ticklet::PropertyBag& bag) const;
    // Any size asked for leaves the control at 525 x 525 twips; returns that size.
    QSize Resize(const QSize& requestedTwips);
    QSize Extent() const { return {kExtentTwips, kExtentTwips}; }

    // The id of the operating-system timer held, 0 for none.
    int TimerID() const { return mTimerID; }

signals:
    void Timer();
    void StartTimer(qint32 Interval);
    void StopTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend void mdlTimerCallBack::TimerProc(int timerId);

    // Raises Timer; only the library's timer callback calls it.
    void RaiseTimerEvent();
    void ApplyTimerState();
    // Kills the running operating-system timer and removes its entry; the id stays held.
    void KillHeldTimer();
    void Terminate();

    bool mEnabled = false;
    qint32 mInterval = 0;
    int mTimerID = 0;
    // Whether the held id still names a running timer (the Interval setter kills it
    // before the state update decides what comes next).
    bool mTimerRunning = false;
    std::function<bool()> mUserMode;
};
