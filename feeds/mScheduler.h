#pragma once
// The scheduled check: walks the scheduled feeds, stores their new items, writes every
// step to "schedule.log" and announces the feeds that gained items.
//
// The check fetches, parses and stores with the feed window's engine (FeedFetch,
// FeedParser, FeedDataStore); its reporter writes log lines where a feed window shows
// boxes. It runs on the user-interface thread and pumps messages while it waits for a
// server, so windows, timers and the main window's unload run in the middle of it. Each
// feed's save runs on the Feed Data writer's threads while the next feed is fetched; the
// log's entries after it wait until it has ended, and the check ends once all have.
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

#include "core/SharedTypes.h"

namespace mScheduler {

// The log is deleted before an entry once it is larger than this (no rotation).
constexpr qint64 kMaxLogBytes = 512000;

// True while a check walks its list; the main window's unload clears it, and the walk
// then stops before its next feed (the feed in progress is completed).
extern bool ScheduleActive;

// Runs one whole check: start entry, the scheduler settings and list reloaded from
// "AppCfg.cfg", each feed fetched, parsed and its new items stored, finish entry, then
// the popup when feeds gained items and the notify setting is on. A call while a check
// runs is ignored (one check at a time).
void ExecuteSchedule();

// True while ExecuteSchedule runs.
bool IsRunning();

// The program is closing: a running check ends now. Its walk stops, the wait of the
// feed in progress ends at once (nothing of that feed is stored, and the log says the
// check was stopped), the finish entry is written and no popup follows. Does nothing
// when no check runs.
void StopSchedule();

// Appends one entry to the log: the start entry when start is set, else the finish
// entry when finish is set, else the text. CR LF follows every entry. A log that cannot
// be written loses the entry (a warning is logged once); the caller goes on.
void WriteScheduleLog(const QString& text, bool start, bool finish);

// "schedule.log" in the program folder.
QString LogPath();

// The moment the log's entries are stamped with: the current local time, unless a test
// installed a clock.
QDateTime LogNow();
using LogClock = std::function<QDateTime()>;
// Replaces the clock; returns the previous one. An empty clock restores the real time.
LogClock SetLogClock(LogClock clock);

// The date and time as the log writes them: the locale's short date (with a four-digit
// year), a blank and the long time without a zone name; only the date at exactly
// midnight.
QString LogDateTime(const QDateTime& when = LogNow());

// The entries of the scheduler clock's start and stop events, to be written with
// WriteScheduleLog(entry, false, false):
//   CR LF "***** Scheduler Timer Started (" date-time " --- Interval = " minutes " min) *****"
//   CR LF "***** Scheduler Timer Paused/Stopped (" date-time ") *****"
QString ClockStartedEntry(int intervalMs);
QString ClockStoppedEntry();

// The clock's interval in minutes as the log writes it: 5, 10, 180; 1.5 for 90000.
QString IntervalMinutes(int intervalMs);

// The feeds that gained items in the last walk, in walk order, with their counts. A
// walk empties it at its start; a check that finds no scheduled feeds leaves it alone.
QList<UpdatedFeedRecord> UpdatedFeeds();

}  // namespace mScheduler
