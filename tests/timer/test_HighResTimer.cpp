// The interval timer control in this process: its state table event by event, real
// ticks at short intervals, the callback table, persistence and design mode.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

#include "tests/support/TestSupport.h"
#include "timer/HighResTimer.h"
#include "timer/mdlTimerCallBack.h"

using testing_support::RunIntervals;
using testing_support::WaitUntil;

namespace {

// Far beyond any test's length: state changes are checked without a tick in between.
constexpr qint32 kLong = 600000;

// Records the events of one control as "Timer", "Start(n)" and "Stop".
class EventLog {
public:
    // Records only from the moment it is built, so steps run earlier leave no trace. The
    // connections end with the control and write into this object, so the control must raise
    // nothing once the log is gone.
    explicit EventLog(HighResTimer& t) {
        QObject::connect(&t, &HighResTimer::Timer, &t, [this] { events << QStringLiteral("Timer"); });
        QObject::connect(&t, &HighResTimer::StartTimer, &t,
                         [this](qint32 i) { events << QStringLiteral("Start(%1)").arg(i); });
        QObject::connect(&t, &HighResTimer::StopTimer, &t, [this] { events << QStringLiteral("Stop"); });
    }
    int Ticks() const { return static_cast<int>(events.count(QStringLiteral("Timer"))); }
    QStringList events;
};

// Operating-system timers that the control holds right now.
int OsTimers(HighResTimer& t) {
    // Counts only timers registered on the control object itself with this thread's dispatcher;
    // one held by a child object would not show.
    return static_cast<int>(QAbstractEventDispatcher::instance()->registeredTimers(&t).size());
}

// A bag that keeps values in memory and records the order in which it was used.
class MemoryBag : public ticklet::PropertyBag {
public:
    std::map<QString, QVariant> values;
    QStringList reads;
    QStringList writes;

protected:
    std::optional<QVariant> Lookup(const QString& name) override {
        // The name is noted before the search, so a value that is missing still shows up as read.
        reads << name;
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void Store(const QString& name, const QVariant& value) override {
        writes << name;
        values[name] = value;
    }
};

// Every entry of the table names a control whose timer runs under that id.
void ExpectTableMatches(const std::vector<HighResTimer*>& controls) {
    // Checks the table from both sides. A running control must be found under its key, and the
    // sizes must agree, so a leftover entry is caught too: with two running controls and one stale
    // entry the table holds 3, not 2. The list must therefore cover all controls running in the
    // process.
    int running = 0;
    for (HighResTimer* t : controls) {
        if (t->TimerID() == 0) continue;
        ++running;
        const QString key = mdlTimerCallBack::TimerKey(t->TimerID());
        ASSERT_TRUE(mdlTimerCallBack::colTimers().contains(key)) << key.toStdString();
        EXPECT_EQ(mdlTimerCallBack::colTimers().value(key), t);
        EXPECT_EQ(OsTimers(*t), 1);
    }
    EXPECT_EQ(mdlTimerCallBack::colTimers().size(), running);
}

}  // namespace

// Setting either property starts or restarts the timer once Enabled is true and the interval is
// above 0; a stop raises an event only if a timer was running. The intervals last at least ten
// minutes, so no Timer event slips into the compared lists.
TEST(HighResTimer, StateTableEventByEvent) {
    using Step = std::function<void(HighResTimer&)>;
    const auto enable = [](bool b) { return Step([b](HighResTimer& t) { t.SetEnabled(b); }); };
    const auto interval = [](qint32 v) { return Step([v](HighResTimer& t) { t.SetInterval(v); }); };
    struct Case {
        const char* name;
        std::vector<Step> setup;  // events of these steps are not checked
        std::vector<Step> steps;
        QStringList events;
        bool running;
    };
    // clang-format off
    const Case cases[] = {
        {"new: Enabled true with interval 0", {}, {enable(true)}, {}, false},
        {"new: interval without Enabled", {}, {interval(kLong)}, {}, false},
        {"stopped, enabled: interval starts", {enable(true)}, {interval(kLong)}, {"Start(600000)"}, true},
        {"stopped, interval set: Enabled starts", {interval(kLong)}, {enable(true)}, {"Start(600000)"}, true},
        {"stopped: Enabled false raises nothing", {interval(kLong)}, {enable(false)}, {}, false},
        {"stopped: interval 0 raises nothing", {enable(true)}, {interval(0)}, {}, false},
        {"running: Enabled true restarts", {interval(kLong), enable(true)}, {enable(true)}, {"Start(600000)"}, true},
        {"running: Enabled false stops", {interval(kLong), enable(true)}, {enable(false)}, {"Stop"}, false},
        {"running: Enabled false twice", {interval(kLong), enable(true)}, {enable(false), enable(false)}, {"Stop"}, false},
        {"running: new interval restarts", {interval(kLong), enable(true)}, {interval(2 * kLong)}, {"Start(1200000)"}, true},
        {"running: same interval restarts", {interval(kLong), enable(true)}, {interval(kLong)}, {"Start(600000)"}, true},
        {"running: interval 0 stops", {interval(kLong), enable(true)}, {interval(0)}, {"Stop"}, false},
        {"running: negative interval stops", {interval(kLong), enable(true)}, {interval(-5)}, {"Stop"}, false},
        {"stopped again after stop: restart", {interval(kLong), enable(true), enable(false)}, {enable(true)}, {"Start(600000)"}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HighResTimer t;
        for (const Step& s : c.setup) s(t);
        // Connecting between the two loops hides the events of the preparation. In the row with a
        // new interval, setup has already raised Start(600000); the step adds Start(1200000)
        // alone, which shows that a restart raises no Stop first.
        EventLog log(t);
        for (const Step& s : c.steps) s(t);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(t.TimerID() != 0, c.running);
        EXPECT_EQ(OsTimers(t), c.running ? 1 : 0);
        ExpectTableMatches({&t});
    }
    // The control of each row died at the end of its pass, in some rows while still running.
    EXPECT_TRUE(mdlTimerCallBack::colTimers().isEmpty());
}

TEST(HighResTimer, NegativeIntervalBecomesZeroInTheCallersVariableToo) {
    HighResTimer t;
    qint32 value = -5;
    // The control's own value would read 0 even if SetInterval worked on a copy; only the check of
    // this variable shows the write-back.
    t.SetInterval(value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(t.Interval(), 0);
    qint32 positive = 250;
    t.SetInterval(positive);
    EXPECT_EQ(positive, 250);
    EXPECT_EQ(t.Interval(), 250);
}

TEST(HighResTimer, TicksAtTheIntervalAndStopsWhenDisabled) {
    HighResTimer t;
    EventLog log(t);
    t.SetInterval(30);
    // The clock starts before the timer: a pause of this thread between the two can then
    // only lengthen what it measures, never shorten it.
    QElapsedTimer clock;
    clock.start();
    t.SetEnabled(true);
    ASSERT_EQ(log.events, QStringList{"Start(30)"});
    ASSERT_TRUE(WaitUntil([&] { return log.Ticks() >= 3; }));
    // Three ticks of 30 ms cannot come sooner than 90 ms after the start (a little less
    // allowed for the clocks' rounding); a loaded machine only makes them later.
    EXPECT_GE(clock.elapsed(), 80);

    t.SetEnabled(false);
    EXPECT_EQ(log.events.last(), "Stop");
    EXPECT_EQ(OsTimers(t), 0);
    const int ticks = log.Ticks();
    RunIntervals(30, 3);
    EXPECT_EQ(log.Ticks(), ticks);
    t.SetEnabled(false);
    EXPECT_EQ(log.events.count("Stop"), 1);
}

// A restart must end the running timer before it keeps the id of the new one. Otherwise the first
// would go on with nobody holding its id, and disabling the control could not end it.
TEST(HighResTimer, EnabledTwiceLeavesOneTimer) {
    HighResTimer t;
    EventLog log(t);
    t.SetInterval(20);
    t.SetEnabled(true);
    t.SetEnabled(true);
    EXPECT_EQ(OsTimers(t), 1);
    EXPECT_EQ(mdlTimerCallBack::colTimers().size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Ticks() >= 2; }));
    t.SetEnabled(false);
    EXPECT_EQ(OsTimers(t), 0);
    const int ticks = log.Ticks();
    RunIntervals(20, 3);
    EXPECT_EQ(log.Ticks(), ticks);
    EXPECT_EQ(log.events.count("Stop"), 1);
}

TEST(HighResTimer, NewIntervalWhileRunningTicksAtTheNewRate) {
    HighResTimer t;
    EventLog log(t);
    t.SetInterval(kLong);
    t.SetEnabled(true);
    log.events.clear();
    t.SetInterval(25);
    EXPECT_EQ(log.events, QStringList{"Start(25)"});
    EXPECT_EQ(OsTimers(t), 1);
    // Only the 25 ms timer can give these ticks; the old one would need ten minutes for its first.
    ASSERT_TRUE(WaitUntil([&] { return log.Ticks() >= 2; }));
}

TEST(HighResTimer, TableHoldsOneEntryPerRunningInstance) {
    std::vector<std::unique_ptr<HighResTimer>> owned;
    std::vector<HighResTimer*> controls;
    for (int i = 0; i < 6; ++i) {
        owned.push_back(std::make_unique<HighResTimer>());
        controls.push_back(owned.back().get());
    }
    // A fixed walk through starts, restarts and stops of every kind.
    for (int round = 0; round < 40; ++round) {
        // 7 leaves a remainder of 1 when divided by 6, so the controls take turns: round 8 picks
        // 56 % 6 = 2. The operation repeats every five rounds, and since 5 and 6 share no factor,
        // the first 30 rounds bring each operation to each control once.
        HighResTimer& t = *controls[(round * 7) % controls.size()];
        switch (round % 5) {
        case 0: t.SetInterval(kLong + round); break;
        case 1: t.SetEnabled(true); break;
        case 2: t.SetInterval(round % 3 == 0 ? 0 : kLong); break;
        case 3: t.SetEnabled(round % 2 == 0); break;
        case 4:
            t.SetEnabled(true);
            t.SetInterval(kLong - round);
            break;
        }
        ExpectTableMatches(controls);
    }
    // An instance that dies while running takes its entry with it.
    controls[0]->SetInterval(kLong);
    controls[0]->SetEnabled(true);
    // The plain pointer has to leave the list too, or the helper would read a control that no
    // longer exists.
    controls.erase(controls.begin());
    owned.erase(owned.begin());
    ExpectTableMatches(controls);
    owned.clear();
    EXPECT_TRUE(mdlTimerCallBack::colTimers().isEmpty());
}

TEST(HighResTimer, ARefusedTimerStoresIdZeroStillAnnouncesAndNeverTicks) {
    struct Refusal {
        // The switch is shared by the whole process, so the destructor turns it off even when an
        // ASSERT leaves the test early. Declared before the control, it stays on until the control
        // is gone.
        Refusal() { mdlTimerCallBack::SetRefuseTimers(true); }
        ~Refusal() { mdlTimerCallBack::SetRefuseTimers(false); }
    } refusal;
    HighResTimer t;
    EventLog log(t);
    t.SetInterval(20);
    t.SetEnabled(true);
    // The event tells of the request, not of success: it carries the interval although no timer
    // was granted.
    EXPECT_EQ(log.events, QStringList{"Start(20)"});
    EXPECT_EQ(t.TimerID(), 0);
    EXPECT_EQ(OsTimers(t), 0);
    // Nothing runs, so nothing is listed for the callback to find.
    EXPECT_TRUE(mdlTimerCallBack::colTimers().isEmpty());
    RunIntervals(20, 3);
    EXPECT_EQ(log.Ticks(), 0);
    // A later stop finds no id held and raises nothing.
    t.SetEnabled(false);
    EXPECT_EQ(log.events, QStringList{"Start(20)"});
}

TEST(HighResTimer, TheCallbackIgnoresUnknownIds) {
    HighResTimer t;
    EventLog log(t);
    // A stopped control also holds id 0, so this call must not be taken for a tick of t.
    mdlTimerCallBack::TimerProc(0);
    mdlTimerCallBack::TimerProc(123456);
    EXPECT_TRUE(log.events.isEmpty());
    t.SetInterval(kLong);
    t.SetEnabled(true);
    // The long interval rules out a real tick, so the one counted comes from this direct call and
    // arrives before it returns.
    mdlTimerCallBack::TimerProc(t.TimerID());
    EXPECT_EQ(log.Ticks(), 1);
}

TEST(HighResTimer, AddTimerKeepsTheFirstEntryOfAKey) {
    HighResTimer a;
    HighResTimer b;
    const QString key = mdlTimerCallBack::TimerKey(17);
    EXPECT_EQ(key, "_17");
    EXPECT_TRUE(mdlTimerCallBack::AddTimer(key, &a));
    EXPECT_FALSE(mdlTimerCallBack::AddTimer(key, &b));
    EXPECT_EQ(mdlTimerCallBack::colTimers().value(key), &a);
    mdlTimerCallBack::RemoveTimer(key);
    mdlTimerCallBack::RemoveTimer(key);
    EXPECT_TRUE(mdlTimerCallBack::colTimers().isEmpty());
}

TEST(HighResTimer, TheHostsTickCyclePausesAndRestarts) {
    // The scheduler clock: every tick disables the timer, works, and enables it again.
    HighResTimer t;
    // Connected before the handler below, so that Timer is recorded ahead of the Stop that the
    // handler causes; Qt calls slots in the order of connection.
    EventLog log(t);
    int cycles = 0;
    QObject::connect(&t, &HighResTimer::Timer, &t, [&] {
        // Has to come before the work, which handles events: a timer still running could call this
        // handler from inside itself.
        t.SetEnabled(false);
        RunIntervals(15, 2);  // the work pumps events: no nested tick may arrive meanwhile
        ++cycles;
        t.SetEnabled(true);
    });
    t.SetInterval(15);
    t.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return cycles >= 2; }));
    t.SetEnabled(false);
    // One Start, then Timer, Stop and Start for each of two cycles, make 1 + 2 * 3 = 7 entries.
    // The final stop adds another and a slow wait may add whole cycles, so only the first seven
    // are compared.
    ASSERT_GE(log.events.size(), 7);
    EXPECT_EQ(log.events.mid(0, 7),
              (QStringList{"Start(15)", "Timer", "Stop", "Start(15)", "Timer", "Stop", "Start(15)"}));
}

TEST(HighResTimer, EndingTheControlInsideItsTickIsSafe) {
    // On the heap, because the handler deletes it while its own signal is still being delivered.
    // Whoever raised the signal must touch nothing of the control afterwards.
    auto* t = new HighResTimer;
    int ticks = 0;
    QObject::connect(t, &HighResTimer::Timer, t, [&] {
        ++ticks;
        delete t;  // Terminate: the timer stops without an event
    });
    QObject::connect(t, &HighResTimer::StopTimer, t, [] { ADD_FAILURE() << "Terminate raised StopTimer"; });
    t->SetInterval(10);
    t->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }));
    RunIntervals(10, 3);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(mdlTimerCallBack::colTimers().isEmpty());
}

TEST(HighResTimer, DesignModeStoresValuesOnly) {
    bool userMode = false;
    HighResTimer t;
    // The control asks this function for the mode, so the later change of userMode reaches it
    // without another call.
    t.SetUserModeSource([&] { return userMode; });
    EventLog log(t);
    t.SetInterval(20);
    t.SetEnabled(true);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 20);
    EXPECT_EQ(t.TimerID(), 0);
    EXPECT_EQ(OsTimers(t), 0);
    RunIntervals(20, 3);
    EXPECT_TRUE(log.events.isEmpty());

    MemoryBag bag;
    t.WriteProperties(bag);
    EXPECT_EQ(bag.writes, (QStringList{"Interval", "Enabled"}));
    EXPECT_EQ(bag.values["Interval"], QVariant(20));
    EXPECT_EQ(bag.values["Enabled"], QVariant(true));

    // The same values at run time start the timer on the next change.
    userMode = true;
    // Enabled is already true, yet setting it again starts the timer with the interval stored in
    // design mode.
    t.SetEnabled(true);
    EXPECT_EQ(log.events, QStringList{"Start(20)"});
}

TEST(HighResTimer, InitPropertiesGivesAStoppedControl) {
    HighResTimer t;
    EventLog log(t);
    t.InitProperties();
    EXPECT_FALSE(t.Enabled());
    EXPECT_EQ(t.Interval(), 0);
    EXPECT_TRUE(log.events.isEmpty());
    MemoryBag bag;
    t.WriteProperties(bag);
    EXPECT_TRUE(bag.writes.isEmpty());  // defaults are not stored
}

TEST(HighResTimer, WritePropertiesStoresIntervalThenEnabledWithoutDefaults) {
    struct Case {
        bool enabled;
        qint32 interval;
        QStringList writes;
    };
    // All four pairings of default and other values: only what differs from false and 0 is
    // written, Interval ahead of Enabled.
    const Case cases[] = {
        {false, 0, {}},
        {true, 0, {"Enabled"}},
        {false, kLong, {"Interval"}},
        {true, kLong, {"Interval", "Enabled"}},
    };
    for (const Case& c : cases) {
        HighResTimer t;
        t.SetInterval(c.interval);
        t.SetEnabled(c.enabled);
        MemoryBag bag;
        t.WriteProperties(bag);
        EXPECT_EQ(bag.writes, c.writes) << c.enabled << " " << c.interval;
    }
}

TEST(HighResTimer, ReadPropertiesOfAStoredEnabledTimerStartsIt) {
    MemoryBag bag;
    bag.values["Enabled"] = true;
    bag.values["Interval"] = 25;
    HighResTimer t;
    EventLog log(t);
    t.ReadProperties(bag);
    EXPECT_EQ(bag.reads, (QStringList{"Enabled", "Interval"}));
    // One entry, though two values are applied: the first of them alone is not enough to start a
    // timer.
    EXPECT_EQ(log.events, QStringList{"Start(25)"});
    EXPECT_NE(t.TimerID(), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Ticks() >= 2; }));
}

TEST(HighResTimer, ReadPropertiesKeepsDefaultsForValuesThatDoNotConvert) {
    struct Case {
        std::map<QString, QVariant> stored;
        bool enabled;
        qint32 interval;
    };
    // The values are judged one by one, so a bad one does not spoil its neighbour. The number 1
    // becomes true, while 1 shifted by 40 is 1099511627776, above the qint32 limit of 2147483647,
    // and leaves the default 0. The -7 does convert and is then raised to 0.
    const Case cases[] = {
        {{}, false, 0},
        {{{"Enabled", QStringLiteral("maybe")}, {"Interval", kLong}}, false, kLong},
        {{{"Enabled", true}, {"Interval", QStringLiteral("soon")}}, true, 0},
        {{{"Enabled", QStringLiteral("True")}, {"Interval", QStringLiteral("600000")}}, true, kLong},
        {{{"Enabled", 1}, {"Interval", QVariant(qlonglong(1) << 40)}}, true, 0},
        {{{"Interval", -7}}, false, 0},
    };
    for (const Case& c : cases) {
        MemoryBag bag;
        bag.values = c.stored;
        HighResTimer t;
        t.ReadProperties(bag);
        EXPECT_EQ(t.Enabled(), c.enabled);
        EXPECT_EQ(t.Interval(), c.interval);
        EXPECT_EQ(t.TimerID() != 0, c.enabled && c.interval != 0);
    }
}

TEST(HighResTimer, KeepsItsSizeWhateverTheContainerAsks) {
    HighResTimer t;
    for (const QSize& asked : {QSize(0, 0), QSize(100, 100), QSize(525, 525), QSize(9000, 30), QSize(-1, -1)}) {
        // Checks both the answer and the size kept afterwards, so a request that is refused but
        // remembered would still be noticed.
        EXPECT_EQ(t.Resize(asked), QSize(525, 525));
        EXPECT_EQ(t.Extent(), QSize(525, 525));
    }
}
