#include "feeds/mScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>
#include <deque>
#include <exception>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedCheck.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedEvents.h"
#include "feeds/NotificationPopup.h"
#include "feeds/ScheduleLogFile.h"
#include "feeds/ScheduleLogReporter.h"

Q_LOGGING_CATEGORY(lcScheduler, "tolvane.scheduler")

namespace mScheduler {

bool ScheduleActive = false;

namespace {

const QString kStep = QStringLiteral("    ");
const QString kError = QStringLiteral("--> Error: ");
const QString kNoConnection =
    kError + QStringLiteral("Application failed to access Internet. Either machine is not connected to "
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
const QString kStopped = kStep + QStringLiteral("Check stopped: the program is closing.");

// The feeds that gained items in the current (or last) walk.
QList<UpdatedFeedRecord> updatedFeeds;

// The log's one file: kept open during a walk, and a failure to write it reported once
// across walks.
ScheduleLogFile& LogFile() {
    static ScheduleLogFile file(kMaxLogBytes);
    return file;
}

// Appends an entry's bytes now, whatever waits.
void AppendEntry(const QByteArray& bytes) { LogFile().Append(LogPath(), bytes); }

// A feed's save runs on the writer's thread while the check goes on with the next feed;
// whether the file took the items decides that feed's count line. The entries that follow
// such a save wait here until it has ended, so the log reads as if every save had ended
// before the next entry.
class WaitingLog {
public:
    // An entry: written now when nothing waits, else behind what waits.
    void Add(const QByteArray& bytes) {
        if (entries_.empty()) {
            AppendEntry(bytes);
            return;
        }
        entries_.push_back({bytes, {}, {}, {}});
        Write(false);
    }

    // A save in progress of the file at path; once it has ended, result writes its lines
    // (with LogAtOnce) and announces what it stored.
    void AddSave(const QString& path, std::shared_future<bool> saved, std::function<void(bool)> result) {
        entries_.push_back({{}, path, std::move(saved), std::move(result)});
    }

    // Writes the entries that waited for saves that have ended, in order; with wait, waits
    // for every save first. Each save's own lines are written in its place.
    void Write(bool wait) {
        if (writing_) return;  // an announcement's listing pumped into this
        writing_ = true;
        const auto done = qScopeGuard([this] { writing_ = false; });
        while (!entries_.empty()) {
            Entry& entry = entries_.front();
            if (!entry.saved.valid()) {
                AppendEntry(entry.bytes);
                entries_.pop_front();
                continue;
            }
            if (entry.saved.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (!wait) return;
                FeedDataWriter::Instance().AwaitSaved(entry.path);
            }
            const bool stored = entry.saved.get();
            const std::function<void(bool)> result = std::move(entry.result);
            entries_.pop_front();
            result(stored);
        }
    }

private:
    struct Entry {
        QByteArray bytes;                  // an entry's text, or:
        QString path;                      // the file of a save in progress,
        std::shared_future<bool> saved;    // its result,
        std::function<void(bool)> result;  // and what it writes and announces
    };
    std::deque<Entry> entries_;
    bool writing_ = false;
};

// One walk over the scheduled feeds, from its start entry to its end: its stop, its log's
// order, and its log file kept open meanwhile. Only one runs at a time.
class Walk {
public:
    Walk() {
        running_ = this;
        LogFile().KeepOpen(true);
    }
    ~Walk() {
        // Every save of the walk has ended, and its lines are in the log.
        log.Write(true);
        running_ = nullptr;
        LogFile().KeepOpen(false);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The walk that runs now, or null.
    static Walk* Running() { return running_; }

    // Ends the wait of the feed in progress (see StopSchedule).
    FeedFetch::FetchStopper stopper;
    // The program is closing: the walk ends without a popup.
    bool stoppedFromOutside = false;
    WaitingLog log;

private:
    static inline Walk* running_ = nullptr;
};

// The next feed's request, sent while the feed in progress is parsed and stored (its URL
// and the request); that feed's fetch waits for it.
struct SentAhead {
    QString url;
    std::unique_ptr<platform::HttpRequest> request;
};

LogClock& Clock() {
    static LogClock clock;
    return clock;
}

void Log(const QString& text) { WriteScheduleLog(text, false, false); }
void LogAtOnce(const QString& text) { AppendEntry((text + QStringLiteral("\r\n")).toUtf8()); }

// What runs on the writer's thread once a feed's save has ended: the check writes the
// lines that waited for it as soon as it reads its messages again.
void OnSavedBehind(bool) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                if (Walk* walk = Walk::Running()) walk->log.Write(false);
            },
            Qt::QueuedConnection);
}

// The next feed's request goes out at once, so that its answer is under way while this
// feed's answer is parsed and stored. Nothing of it is logged before that feed's turn,
// which tests the connection and logs its request as before; a refused address is left
// to that turn to tell (nothing is sent ahead then).
SentAhead SendAhead(const FeedRecord& next) {
    auto request = std::make_unique<platform::HttpRequest>();
    mUtil::ClearUrlCache(next.FeedURL);
    if (FeedFetch::Send(*request, next.FeedURL).Result != FeedFetch::AttemptResult::Completed) return {};
    return {next.FeedURL, std::move(request)};
}

// A feed that gained count items: it joins the updated feeds and its open window hears of
// it. write is how its line goes to the log.
void TellStored(const FeedRecord& source, int count, const std::function<void(const QString&)>& write) {
    if (count == 0) {
        write(kNoNewItems);
        return;
    }
    updatedFeeds.append(UpdatedFeedRecord{source.FeedCaption, count});
    write(kStep + QString::number(count) + QStringLiteral(" New Items found!"));
    // An open window of the feed lists them from the file.
    FeedEvents::Instance().AnnounceItemsStored(source.FeedID);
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

// The scheduled check's side of one feed's check: log lines where a feed window shows
// boxes and captions, no retry, no "Debug.xml", no list rows.
class ScheduleCheckHost : public FeedCheck::IFeedCheckHost {
public:
    // next: the feed after this one in the walk (null for the last); its request, once
    // sent ahead, goes into ahead.
    ScheduleCheckHost(const FeedRecord& source, const FeedRecord* next, WaitingLog& log, SentAhead& ahead)
        : source_(source), next_(next), log_(log), ahead_(ahead), reporter_(&Log) {}

    IFeedReporter& Reporter() override { return reporter_; }

    FeedCheck::Answer Offline() override {
        Log(kNoConnection);
        return FeedCheck::Answer::GiveUp;
    }

    bool EnterStage(FeedCheck::Stage stage) override {
        if (stage != FeedCheck::Stage::Parsing) return true;
        if (next_ != nullptr && ScheduleActive) ahead_ = SendAhead(*next_);
        Log(kParsing);
        return true;
    }

    void Sending() override { Log(kSending); }
    void Sent() override { Log(kSent); }

    FeedCheck::Answer FetchFailed(FeedCheck::FetchFailure failure, const QString& detail) override {
        switch (failure) {
        case FeedCheck::FetchFailure::TimedOut: Log(kTimedOut); break;
        case FeedCheck::FetchFailure::ConnectionFailed:
            Log(kError + QStringLiteral("Application failed to connect to the Feed server: ") + OneLine(detail));
            break;
        case FeedCheck::FetchFailure::Refused:
            Log(kError +
                QStringLiteral("Application cannot fetch this Feed: its URL is not a valid http or https "
                               "address (") +
                OneLine(detail) + QStringLiteral(")."));
            break;
        }
        return FeedCheck::Answer::GiveUp;
    }

    // Items the file did not take are neither counted nor announced: the log says why.
    void Stored(const QList<FeedItemRecord>&, const NewItemsOutcome& outcome) override {
        if (!outcome.Stored || outcome.Status != FeedDataStatus::Ok) {
            reporter_.ReportNotStored(outcome.Status);
            return;
        }
        const int count = static_cast<int>(outcome.NewItems.size());
        if (!outcome.SavedBehind.valid()) {
            TellStored(source_, count, &Log);
            return;
        }
        // Told once the save has ended, with what the file took; the next feed's entries
        // wait behind it.
        const std::shared_ptr<const int> took = outcome.TakenBehind;
        log_.AddSave(FeedDataStore::PathFor(source_.FeedID), outcome.SavedBehind,
                     [source = source_, took](bool stored) {
                         if (stored) {
                             TellStored(source, *took, &LogAtOnce);
                         } else {
                             LogAtOnce(ScheduleLogReporter::NotStoredEntry(FeedDataStatus::WriteFailed));
                         }
                     });
    }

    // The next feed is fetched while this one's file is saved.
    std::function<void(bool)> SavedBehind() override { return &OnSavedBehind; }

private:
    const FeedRecord& source_;
    const FeedRecord* next_;
    WaitingLog& log_;
    SentAhead& ahead_;
    ScheduleLogReporter reporter_;
};

// One feed: nothing of it passes to the next feed but the request sent ahead for it (in
// ahead, which then holds the next feed's), and its newest key is read from its own Feed
// Data file in the one load that stores its items.
void CheckFeed(const FeedRecord& source, const FeedRecord* next, Walk& walk, SentAhead& ahead) {
    Log(QStringLiteral("Checking ") + source.FeedCaption);
    ScheduleCheckHost host(source, next, walk.log, ahead);
    FeedCheck::State state;
    if (SentAhead mine = std::exchange(ahead, {}); mine.request && mine.url == source.FeedURL)
        state.SentAhead = std::move(mine.request);
    QTimer timeout;
    timeout.setSingleShot(true);
    switch (FeedCheck::Run(source, host, state, timeout, &walk.stopper)) {
    case FeedCheck::Result::Checked: Log(kDone); break;
    case FeedCheck::Result::Abandoned: Log(kStopped); break;
    case FeedCheck::Result::Offline:
    case FeedCheck::Result::NotFetched: break;
    }
}

void ShowNotification() {
    if (updatedFeeds.isEmpty()) return;
    if (mSettings::ScheduleNotify != 1) return;
    // Every check gets a popup of its own.
    const std::shared_ptr<INotificationPopup> popup = NewNotificationPopup();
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
    for (const UpdatedFeedRecord& feed : updatedFeeds)
        popup->AddResult(NotificationLine(feed.FeedCaption, feed.NewCount));
    popup->Show();
}

}  // namespace

QString LogPath() { return mUtil::ProgramFile(QStringLiteral("schedule.log")); }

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

QList<UpdatedFeedRecord> UpdatedFeeds() { return updatedFeeds; }

void WriteScheduleLog(const QString& text, bool start, bool finish) {
    QString entry;
    if (start) {
        entry = QString(70, QLatin1Char('=')) + QStringLiteral("\r\nScheduled Check Started (") +
                LogDateTime(LogNow()) + QStringLiteral(")\r\n\r\n");
    } else if (finish) {
        entry = QStringLiteral("Scheduled Check Finished (") + LogDateTime(LogNow()) + QStringLiteral(")\r\n");
    } else {
        entry = text;
    }
    const QByteArray bytes = (entry + QStringLiteral("\r\n")).toUtf8();
    // During a walk an entry may have to wait behind a save in progress.
    if (Walk* walk = Walk::Running()) {
        walk->log.Add(bytes);
        return;
    }
    AppendEntry(bytes);
}

bool IsRunning() { return Walk::Running() != nullptr; }

void ExecuteSchedule() {
    if (IsRunning()) {
        // A second walk would reload the list under the running one.
        qCInfo(lcScheduler) << "A scheduled check is running already; this start is ignored";
        return;
    }
    Walk walk;
    // The request sent ahead for the next feed; a walk that ends drops it.
    SentAhead ahead;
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
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        if (!ScheduleActive) break;
        const FeedRecord& source = feeds[i];
        try {
            CheckFeed(source, i + 1 < feeds.size() ? &feeds[i + 1] : nullptr, walk, ahead);
        } catch (const std::exception& e) {
            // No failure of one feed stops the walk.
            Log(kError + OneLine(QString::fromUtf8(e.what())));
        }
        Log(kFeedEnd);
    }
    // The saves still running end before the finish entry, and the popup counts them.
    walk.log.Write(true);
    WriteScheduleLog({}, false, true);
    // A program that is closing announces nothing.
    if (!walk.stoppedFromOutside) ShowNotification();
    ScheduleActive = false;
}

void StopSchedule() {
    ScheduleActive = false;
    Walk* walk = Walk::Running();
    if (walk == nullptr) return;
    walk->stoppedFromOutside = true;
    walk->stopper.Stop();
}

}  // namespace mScheduler
