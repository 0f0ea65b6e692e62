#include "timer/mdlTimerCallBack.h"

#include <QObject>

#include "timer/HighResTimer.h"

namespace mdlTimerCallBack {
namespace {

// Never destroyed: a control released during the process's exit (a window kept in a
// static) must still find the table when it stops its timer.
TimerTable& Table() {
    static auto* table = new TimerTable;
    return *table;
}

bool& RefuseTimers() {
    static bool refuse = false;
    return refuse;
}

}  // namespace

const TimerTable& colTimers() { return Table(); }

QString TimerKey(int timerId) { return QLatin1Char('_') + QString::number(timerId); }

bool AddTimer(const QString& key, HighResTimer* instance) {
    TimerTable& table = Table();
    if (table.contains(key)) return false;
    table.insert(key, instance);
    return true;
}

void RemoveTimer(const QString& key) { Table().remove(key); }

void TimerProc(int timerId) {
    try {
        HighResTimer* instance = Table().value(TimerKey(timerId), nullptr);
        if (instance == nullptr) return;
        // Borrowed, not owned: the handler may end the instance, so nothing here touches
        // it after the call.
        instance->RaiseTimerEvent();
    } catch (...) {
        // A failing handler must not unwind into the event loop that delivered the tick.
    }
}

int SetTimer(QObject* owner, int periodMs) {
    if (RefuseTimers() || owner == nullptr || periodMs <= 0) return 0;
    // Precise: the scheduler's intervals are minutes long, and a coarse timer may drift
    // by 5 % of that.
    return owner->startTimer(periodMs, Qt::PreciseTimer);
}

void KillTimer(QObject* owner, int timerId) {
    if (owner != nullptr && timerId != 0) owner->killTimer(timerId);
}

void SetRefuseTimers(bool refuse) { RefuseTimers() = refuse; }

}  // namespace mdlTimerCallBack
