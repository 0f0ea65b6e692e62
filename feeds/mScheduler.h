#pragma once
// The scheduled check: walks the scheduled feeds, stores their new items, writes every
// step to "schedule.log" and announces the feeds that gained items.
#include <QDateTime>
#include <QString>

namespace mScheduler {

// True while a check walks its list; the main window's unload clears it, and the walk
// then stops before its next feed.
extern bool ScheduleActive;

// Runs one whole check. A call while a check runs is ignored (one check at a time).
void ExecuteSchedule();

// True while ExecuteSchedule runs.
bool IsRunning();

// Appends one entry to the log: the start entry when start is set, else the finish
// entry when finish is set, else the text. CR LF follows every entry.
void WriteScheduleLog(const QString& text, bool start, bool finish);

// "schedule.log" in the program folder.
QString LogPath();

// The date and time as the log writes them: the locale's short date, a blank and the
// long time; only the date at exactly midnight.
QString LogDateTime(const QDateTime& when = QDateTime::currentDateTime());

}  // namespace mScheduler
