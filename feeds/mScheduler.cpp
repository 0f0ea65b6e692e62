#include "feeds/mScheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>
#include <exception>
#include <span>
#include <vector>

#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedParser.h"
#include "feeds/NotificationPopup.h"
#include "feeds/ScheduleLogReporter.h"

Q_LOGGING_CATEGORY(lcScheduler, "tolvane.scheduler")

namespace mScheduler {

bool ScheduleActive = false;

namespace {

const QString kStep = QStringLiteral("    ");
const QString kError = QStringLiteral("--> Error: ");
const QString kNoConnection = kError + QStringLiteral(
                                           "Application failed to access Internet. Either machine is not connected to "
                                           "Internet or Firewall blocked application.");
const QString kSending = kStep + QStringLiteral("Sending Request to Source Server ...");
const QString kSent = kStep + QStringLiteral("Request Sent, Waiting for Server Response ...");
const QString kTimedOut =
    kError + QStringLiteral("Server did not respond in timely manner. Application failed to fetch Feed Data!");
const QString kParsing = kStep + QStringLiteral("Parsing Feed content ...");
const QString kNoNewItems = kStep + QStringLiteral("No New Items found!");
const QString kDone = kStep + QStringLiteral("Done!");
const QString kFeedEnd = QStringLiteral("\r\n");
const QString kNoFeeds = QStringLiteral("No Feed Sources found Configured for Schduled check!");

bool running = false;
// The feeds that gained items in the current (or last) walk.
QList<UpdatedFeedRecord> updatedFeeds;
// A log that cannot be written is reported once, until a write succeeds again.
bool logFailureReported = false;

LogClock& Clock() {
    static LogClock clock;
    return clock;
}

// Clears the running flag on every way out of a check.
class RunningScope {
public:
    RunningScope() { running = true; }
    ~RunningScope() { running = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

// The feed being checked: nothing of it passes to the next feed.
struct FeedCheck {
    FeedRecord Source;
    QString LatestKey;
    QString FeedData;  // the body of the response, when one arrived in time
    bool TimedOut = false;
    QList<FeedItemRecord> ParsedItems;
};

void Log(const QString& text) { WriteScheduleLog(text, false, false); }

void ReportLogFailure(const QString& path, const QString& what) {
    if (logFailureReported) return;
    logFailureReported = true;
    qCWarning(lcScheduler).noquote() << QStringLiteral("The scheduler log %1 %2; its entries are lost until it can "
                                                       "be written again")
                                            .arg(path, what);
}

// A text from outside (an error string, a caption) kept on the entry's one line.
QString OneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// The locale's short date with the year widened to four digits: a log outlives its
// century's first two digits.
QString ShortDateFormat(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || c != QLatin1Char('y')) {
            out += c;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format[end] == QLatin1Char('y')) ++end;
        const qsizetype run = end - i;
        out += QString(run == 2 ? 4 : run, QLatin1Char('y'));
        i = end - 1;
    }
    return out;
}

void LoadLatestKey(FeedCheck& feed) {
    // Blank when the file is missing, does not load or has no newest key: a feed never
    // starts with the key of the feed checked before it.
    feed.LatestKey = FeedDataStore(feed.Source.FeedID).LoadLatestKey();
}

// One GET of the feed's address, awaited at most the request time-out while messages
// are pumped. True when a response arrived in time (whatever its HTTP status).
bool FetchFeed(FeedCheck& feed) {
    mUtil::ClearUrlCache(feed.Source.FeedURL);
    if (!mUtil::IsConnected()) {
        Log(kNoConnection);
        return false;
    }
    platform::HttpRequest request;
    Log(kSending);
    QTimer timeout;
    timeout.setSingleShot(true);
    feed.TimedOut = false;
    const FeedFetch::Attempt attempt =
        FeedFetch::Run(request, feed.Source.FeedURL, timeout, nullptr, [] { Log(kSent); });
    timeout.stop();
    switch (attempt.Result) {
    case FeedFetch::AttemptResult::Completed:
        if (request.TransportFailed()) {
            // No answer at all (refused connection, unknown host, TLS failure) is no
            // empty document: say what happened.
            Log(kError + QStringLiteral("Application failed to connect to the Feed server: ") +
                OneLine(request.ErrorString()));
            return false;
        }
        feed.FeedData = request.ResponseText();
        return true;
    case FeedFetch::AttemptResult::TimedOut:
        feed.TimedOut = true;
        // A late answer is dropped.
        request.Abort();
        Log(kTimedOut);
        return false;
    case FeedFetch::AttemptResult::Refused:
        Log(kError + QStringLiteral("Application cannot fetch this Feed: its URL is not a valid http or https "
                                    "address (") +
            OneLine(attempt.Error) + QStringLiteral(")."));
        return false;
    case FeedFetch::AttemptResult::Abandoned:
        break;  // the check hands no stopper to the fetch
    }
    return false;
}

// The parser by FeedType: RSS for RSS and podcast feeds, ATOM for ATOM feeds; any other
// type parses nothing.
int ParseFeed(FeedCheck& feed, IFeedReporter& reporter) {
    switch (feed.Source.FeedType) {
    case kFeedRss:
    case kFeedPodcast: return FeedParser::ParseRSS(feed.FeedData, feed.ParsedItems, reporter);
    case kFeedAtom: return FeedParser::ParseATOM(feed.FeedData, feed.ParsedItems, reporter);
    default: break;
    }
    feed.ParsedItems.clear();
    return 0;
}

// Stores the new items of the feed (one load and one save of its Feed Data file) and
// logs how many there were. Items the file did not take are neither counted nor
// announced: the log says why instead.
void AddNewItems(FeedCheck& feed, ScheduleLogReporter& reporter) {
    FeedDataStore store(feed.Source.FeedID);
    const NewItemsOutcome outcome = store.AddNewItems(feed.ParsedItems, feed.LatestKey);
    if (!outcome.Stored || outcome.Status != FeedDataStatus::Ok) {
        reporter.ReportNotStored(outcome.Status);
        return;
    }
    const int count = static_cast<int>(outcome.NewItems.size());
    if (count == 0) {
        Log(kNoNewItems);
        return;
    }
    updatedFeeds.append(UpdatedFeedRecord{feed.Source.FeedCaption, count});
    Log(kStep + QString::number(count) + QStringLiteral(" New Items found!"));
}

void CheckFeed(FeedCheck& feed, ScheduleLogReporter& reporter) {
    LoadLatestKey(feed);
    Log(QStringLiteral("Checking ") + feed.Source.FeedCaption);
    if (FetchFeed(feed)) {
        Log(kParsing);
        const int count = ParseFeed(feed, reporter);
        if (count > 0) AddNewItems(feed, reporter);
        Log(kDone);
    }
}

void ShowNotification() {
    if (updatedFeeds.isEmpty()) return;
    if (mSettings::ScheduleNotify != 1) return;
    // Every check gets a popup of its own.
    const std::shared_ptr<feeds::NotificationPopup> popup = feeds::NewNotificationPopup();
    if (!popup) {
        qCInfo(lcScheduler) << "No popup is available; the feeds that gained items are only logged";
        return;
    }
    popup->SetAutoClose(false);
    popup->SetCanGainFocus(false);
    popup->SetMakeTransparent(true);
    popup->SetTransparencyPercentage(10);
    if (mSettings::ScheduleSound == 1) {
        popup->SetPlaySound(true);
        popup->SetSoundFilePath(mSettings::ScheduleSoundFile);
    } else {
        popup->SetPlaySound(false);
    }
    popup->ClearResults();
    for (const UpdatedFeedRecord& feed : updatedFeeds) popup->AddResult(NotificationLine(feed));
    popup->Show();
}

}  // namespace

QString LogPath() { return mUtil::AddBackslash(platform::ProgramFolder()) + QStringLiteral("schedule.log"); }

QDateTime LogNow() {
    const LogClock& clock = Clock();
    return clock ? clock() : QDateTime::currentDateTime();
}

LogClock SetLogClock(LogClock clock) {
    LogClock previous = std::move(Clock());
    Clock() = std::move(clock);
    return previous;
}

QString LogDateTime(const QDateTime& when) {
    const QLocale locale;
    const QString date = locale.toString(when.date(), ShortDateFormat(locale));
    const QTime time = when.time();
    // The log shows whole seconds, so any moment within midnight's second is midnight.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return date;
    return date + QLatin1Char(' ') + FeedDates::FormatLongTime(time.toString(QStringLiteral("HH:mm:ss")));
}

QString IntervalMinutes(int intervalMs) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(intervalMs / 1000.0 / 60.0, 'g', QLocale::FloatingPointShortest);
}

QString ClockStartedEntry(int intervalMs) {
    return QStringLiteral("\r\n***** Scheduler Timer Started (") + LogDateTime(LogNow()) +
           QStringLiteral(" --- Interval = ") + IntervalMinutes(intervalMs) + QStringLiteral(" min) *****");
}

QString ClockStoppedEntry() {
    return QStringLiteral("\r\n***** Scheduler Timer Paused/Stopped (") + LogDateTime(LogNow()) +
           QStringLiteral(") *****");
}

QString NotificationLine(const UpdatedFeedRecord& feed) {
    return feed.FeedCaption + QStringLiteral(" -- ") + QString::number(feed.NewCount) + QStringLiteral(" New Items");
}

QList<UpdatedFeedRecord> UpdatedFeeds() { return updatedFeeds; }

void WriteScheduleLog(const QString& text, bool start, bool finish) {
    const QString path = LogPath();
    QString entry;
    if (start) {
        entry = QString(70, QLatin1Char('=')) + QStringLiteral("\r\nScheduled Check Started (") + LogDateTime(LogNow()) +
                QStringLiteral(")\r\n\r\n");
    } else if (finish) {
        entry = QStringLiteral("Scheduled Check Finished (") + LogDateTime(LogNow()) + QStringLiteral(")\r\n");
    } else {
        entry = text;
    }
    const QByteArray bytes = (entry + QStringLiteral("\r\n")).toUtf8();

    QFile file(path);
    const QFileInfo info(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    if (info.exists() && info.isFile() && info.size() > kMaxLogBytes && !QFile::remove(path)) {
        // A folder that refuses the delete may still let the file be emptied.
        mode = QIODevice::WriteOnly | QIODevice::Truncate;
    }
    if (!file.open(mode)) {
        ReportLogFailure(path, QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
        return;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        ReportLogFailure(path, QStringLiteral("cannot be written (%1)").arg(file.errorString()));
        return;
    }
    file.close();
    logFailureReported = false;
}

bool IsRunning() { return running; }

void ExecuteSchedule() {
    if (running) {
        // A second walk would reload the list under the running one.
        qCInfo(lcScheduler) << "A scheduled check is running already; this start is ignored";
        return;
    }
    const RunningScope scope;
    WriteScheduleLog({}, true, false);
    mSettings::LoadSchedulerSettings(false, true);
    if (mSettings::ScheduleList.UBound() == 0) {
        Log(kNoFeeds);
        WriteScheduleLog({}, false, true);
        return;
    }

    updatedFeeds.clear();
    ScheduleActive = true;
    // The walk works on the list as it was loaded: a dialog may reload or save the
    // settings while the check waits for a server.
    const std::span<const FeedRecord> loaded = mSettings::ScheduleList.Feeds();
    const std::vector<FeedRecord> feeds(loaded.begin(), loaded.end());
    ScheduleLogReporter reporter(&Log);
    for (const FeedRecord& source : feeds) {
        if (!ScheduleActive) break;
        FeedCheck feed;
        feed.Source = source;
        try {
            CheckFeed(feed, reporter);
        } catch (const std::exception& e) {
            // No failure of one feed stops the walk.
            Log(kError + OneLine(QString::fromUtf8(e.what())));
        }
        Log(kFeedEnd);
    }
    WriteScheduleLog({}, false, true);
    ShowNotification();
    ScheduleActive = false;
}

}  // namespace mScheduler
