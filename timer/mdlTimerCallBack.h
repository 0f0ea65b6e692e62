#pragma once
// The callback side of the interval timer: the operating-system timers of the calling
// thread, and the table colTimers that lets the plain timer callback find the control
// that owns a timer id. The table holds no ownership: a control removes its entry
// whenever its timer stops, and before it dies.
#include <QHash>
#include <QString>

class HighResTimer;
class QObject;

namespace mdlTimerCallBack {

// Running timers by key ("_" and the timer id in decimal: the key of id 17 is "_17").
using TimerTable = QHash<QString, HighResTimer*>;
const TimerTable& colTimers();

QString TimerKey(int timerId);

// Registers the instance under the key. A key already present keeps its old entry and
// the add fails (false).
bool AddTimer(const QString& key, HighResTimer* instance);
// Removes the entry under the key, if there is one.
void RemoveTimer(const QString& key);

// The timer callback: raises Timer on the instance registered under the id. An id
// without an entry raises nothing, and nothing that goes wrong inside leaves it.
void TimerProc(int timerId);

// A new periodic timer of the owner's thread (the calling thread); its ticks reach the
// owner's timerEvent, which hands them to TimerProc. Returns the id, or 0 when the
// system refuses the timer.
int SetTimer(QObject* owner, int periodMs);
// Stops a timer that SetTimer started for the owner.
void KillTimer(QObject* owner, int timerId);

// Makes SetTimer refuse every timer while set, as a system out of timers would (tests).
void SetRefuseTimers(bool refuse);

}  // namespace mdlTimerCallBack
