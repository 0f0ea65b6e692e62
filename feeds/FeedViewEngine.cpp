#include "feeds/FeedViewEngine.h"

#include <QPointer>
#include <QtDebug>

#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "core/platform/HttpRequest.h"
#include "core/platform/MsgBox.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedParser.h"
#include "feeds/FeedText.h"
#include "feeds/ItemKey.h"

namespace {

const QString kLoading = QStringLiteral(" (loading ...)");
const QString kChecking = QStringLiteral(" (checking ...)");
const QString kParsing = QStringLiteral(" (parsing ...)");
const QString kUpdating = QStringLiteral(" (updating ...)");
const QString kNew = QStringLiteral(" [new]");
const QString kNoDate = QStringLiteral("No Date Info Provided");

// Clears the running flag on every way out, unless the engine is gone.
class LoadingScope {
public:
    LoadingScope(FeedViewEngine* engine, bool& flag) : engine_(engine), flag_(flag) { flag_ = true; }
    ~LoadingScope() {
        if (engine_) flag_ = false;
    }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    QPointer<FeedViewEngine> engine_;
    bool& flag_;
};

}  // namespace

FeedViewEngine::FeedViewEngine(IItemList& list, ICaptionSink& caption, IFeedReporter& reporter, QObject* parent)
    : QObject(parent), list_(list), caption_(caption), reporter_(reporter) {
    tmrTimeout_.setSingleShot(true);
    connect(&tmrTimeout_, &QTimer::timeout, this, &FeedViewEngine::tmrTimeout_Timer);
    tmrDelay_.setSingleShot(true);
    connect(&tmrDelay_, &QTimer::timeout, this, &FeedViewEngine::tmrDelay_Timer);
}

// A wait in progress ends when stopper_ goes with the engine.
FeedViewEngine::~FeedViewEngine() = default;

void FeedViewEngine::Cancel() {
    cancelled_ = true;
    stillExecuting_ = false;
    tmrDelay_.stop();
    tmrTimeout_.stop();
    stopper_.Stop();
}

QString FeedViewEngine::OfflinePrompt() {
    return QStringLiteral(
               "Cannot check Feed URL for new Items, Application failed to access Internet on this machine. Please "
               "make sure you're connected to Internet and Firewall application (if any) is configured properly to "
               "grant Internet access for ") +
           QStringLiteral("Pellamy");
}

bool FeedViewEngine::ShowCaption(const QString& suffix) {
    if (cancelled_) return false;
    const QPointer<FeedViewEngine> self(this);
    caption_.SetCaption(feedCaption_ + suffix);
    caption_.RefreshTabStrip();
    caption_.PumpMessages();
    return !Gone(self);
}

bool FeedViewEngine::LoadFeedData(bool bLoadInbox) {
    if (cancelled_) return false;
    if (loading_) {
        // Another load of this window waits for its answer; it lists what this one would.
        qInfo().noquote() << "Feed" << feedCaption_ << "is busy; load refused";
        return false;
    }
    const QPointer<FeedViewEngine> self(this);
    const LoadingScope scope(this, loading_);

    if (bLoadInbox) {
        if (!ShowCaption(kLoading)) return true;
        LoadItemsFromFile();
        if (Gone(self)) return true;
    }
    if (!checkForNewItems_) {
        ShowCaption(QString());
        return true;
    }
    while (!mUtil::IsConnected()) {
        const int answer = platform::MsgBox(OfflinePrompt(), platform::vbExclamation | platform::vbRetryCancel,
                                            QStringLiteral("Working Offline?"));
        if (Gone(self)) return true;
        if (answer != platform::vbRetry) {
            ShowCaption(QString());
            return true;
        }
    }
    if (!ShowCaption(kChecking)) return true;
    const bool fetched = FetchFeed();
    if (Gone(self)) return true;
    if (fetched) {
        if (!ShowCaption(kParsing)) return true;
        int n = 0;
        switch (feedType_) {
        case kFeedRss:
        case kFeedPodcast: n = ParseRSS(); break;
        case kFeedAtom: n = ParseATOM(); break;
        default: break;  // an unknown type is not parsed
        }
        if (Gone(self)) return true;
        if (!ShowCaption(kUpdating)) return true;
        if (n > 0) AddNewItems();
        if (Gone(self)) return true;
    }
    ShowCaption(bHasNewItems_ ? kNew : QString());
    return true;
}

void FeedViewEngine::StartLoadDelay() {
    if (delayStarted_ || cancelled_) return;  // the first load runs once per window
    delayStarted_ = true;
    tmrDelay_.start(FeedFetch::CurrentTimeouts().StartDelayMs);
}

void FeedViewEngine::tmrDelay_Timer() {
    tmrDelay_.stop();
    LoadFeedData(true);
}

void FeedViewEngine::tmrTimeout_Timer() {
    tmrTimeout_.stop();
    timedOut_ = true;
}

bool FeedViewEngine::FetchFeed() {
    if (cancelled_) return false;
    const QPointer<FeedViewEngine> self(this);
    mUtil::ClearUrlCache(feedURL_);
    // One request object for every attempt of this call; it never outlives the call.
    platform::HttpRequest request;
    for (;;) {
        timedOut_ = false;
        stillExecuting_ = true;
        const FeedFetch::Attempt attempt = FeedFetch::Run(request, feedURL_, tmrTimeout_, &stopper_);
        if (attempt.Result == FeedFetch::AttemptResult::Abandoned) return false;
        stillExecuting_ = false;
        tmrTimeout_.stop();

        QString prompt, title;
        switch (attempt.Result) {
        case FeedFetch::AttemptResult::Refused:
            platform::MsgBox(QStringLiteral("Application cannot fetch this Feed: its URL is not a valid http or https "
                                            "address.\r\n\r\n") +
                                 attempt.Error,
                             platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Invalid Feed URL!"));
            return false;
        case FeedFetch::AttemptResult::TimedOut:
            // A late answer of this attempt is dropped.
            request.Abort();
            prompt = QStringLiteral("Server did not respond in timely manner. Application failed to fetch Feed Data!");
            title = QStringLiteral("Server Timeout!");
            break;
        case FeedFetch::AttemptResult::Completed:
            if (!request.TransportFailed()) {
                timedOut_ = false;
                const QString text = request.ResponseText();
                feedData_ = text;
                // A failed write is reported by WriteTextFile and does not fail the fetch.
                // (Its box may outlive the window; nothing is touched after it.)
                mUtil::WriteTextFile(mUtil::AddBackslash(platform::ProgramFolder()) + QStringLiteral("Debug.xml"), text);
                return true;
            }
            // No answer at all (refused connection, unknown host, TLS failure, insecure
            // redirect) is no empty document: say what happened.
            prompt = QStringLiteral("Application failed to connect to the Feed server.\r\n\r\n") + request.ErrorString();
            title = QStringLiteral("Connection Failed!");
            break;
        case FeedFetch::AttemptResult::Abandoned:
            return false;
        }
        const int answer = platform::MsgBox(prompt, platform::vbExclamation | platform::vbRetryCancel, title);
        if (Gone(self) || answer != platform::vbRetry) return false;
    }
}

int FeedViewEngine::ParseRSS(const QString& sData) {
    return FeedParser::ParseRSS(mUtil::IsEmpty(sData) ? feedData_ : sData, parsedItems_, reporter_);
}

int FeedViewEngine::ParseATOM(const QString& sData) {
    return FeedParser::ParseATOM(mUtil::IsEmpty(sData) ? feedData_ : sData, parsedItems_, reporter_);
}

ItemRow FeedViewEngine::NewItemRow(const FeedItemRecord& item) {
    ItemRow row;
    row.Title = FeedText::PlainTitle(item.Title);
    row.Icon = kIconUnread;
    row.Bold = true;
    row.Tag = ItemKey::RowKey(item.Link, item.Id);
    const QString key = FeedDates::DateKey(item);
    const QString time = FeedDates::FormatLongTime(item.Time);
    if (mUtil::IsEmpty(item.Year) || mUtil::IsEmpty(item.Day) || mUtil::IsEmpty(item.Month) ||
        mUtil::IsEmpty(item.Time) || key.isEmpty() || time.isEmpty()) {
        row.PublishedOn = kNoDate;
        row.DateSort = QStringLiteral("0");
    } else {
        row.PublishedOn = item.Day + QLatin1Char(' ') + item.Month + QLatin1Char(' ') + item.Year +
                          QStringLiteral("; ") + time;
        row.DateSort = key;
    }
    return row;
}

ItemRow FeedViewEngine::StoredItemRow(const StoredItem& item) {
    ItemRow row;
    row.Title = FeedText::PlainTitle(item.Title);
    QString y, m, d, t;
    FeedDates::SplitIsoDate(item.Date, y, m, d, t);
    if (!mUtil::IsEmpty(t) && FeedDates::IsValidTime(t)) {
        row.PublishedOn = d + QLatin1Char(' ') + m + QLatin1Char(' ') + y + QStringLiteral(" ; ") +
                          FeedDates::FormatLongTime(t);
        row.DateSort = FeedDates::DateKey(y, m, d, t);
    }
    row.Tag = ItemKey::RowKey(item.Link, item.Id);
    row.Bold = !item.Read;
    row.Icon = item.Read ? kIconRead : kIconUnread;
    return row;
}

void FeedViewEngine::AddNewItems() {
    bHasNewItems_ = false;
    if (parsedItems_.isEmpty()) return;
    list_.SetSorted(false);
    const NewItemsOutcome outcome = Store().AddNewItems(parsedItems_, latestKey_);
    // Each new item goes to the top: the walk takes the oldest first.
    for (int i : outcome.NewItems) list_.InsertRow(0, NewItemRow(parsedItems_[i]));
    if (!outcome.NewItems.isEmpty()) bHasNewItems_ = true;
    list_.SetSortKey(kColumnDateSort);
    list_.SetSortOrder(Qt::DescendingOrder);
    list_.SetSorted(true);
    if (!outcome.Stored) reporter_.ReportFeedDataFailure(FeedDataFailure::SaveFailed);
}

void FeedViewEngine::LoadItemsFromFile() {
    stillExecuting_ = true;
    list_.Clear();
    list_.SetSorted(false);
    const FeedDataContents contents = Store().Read();
    if (contents.HasLatest) latestKey_ = contents.LatestKey;
    switch (contents.Status) {
    case FeedDataStatus::Ok: break;
    case FeedDataStatus::InvalidId:
        qWarning().noquote() << "Feed" << feedCaption_ << "has no valid FeedID; its items cannot be stored";
        [[fallthrough]];
    case FeedDataStatus::Missing:
    case FeedDataStatus::WriteFailed:
        stillExecuting_ = false;
        return;
    case FeedDataStatus::LoadFailed:
        stillExecuting_ = false;
        reporter_.ReportFeedDataFailure(FeedDataFailure::LoadFailed);
        return;
    case FeedDataStatus::NoItems:
        stillExecuting_ = false;
        reporter_.ReportFeedDataFailure(FeedDataFailure::NoRecords);
        return;
    }
    for (const StoredItem& item : contents.Items) list_.AddRow(StoredItemRow(item));
    if (list_.RowCount() > 0) list_.EnsureVisible(0);
    stillExecuting_ = false;
    list_.SetSorted(true);
}

bool FeedViewEngine::ItemAction(const QString& sKey, const QString& sAction, bool bMarkRead) {
    const bool del = sAction == QLatin1String("del");
    if (!del && sAction != QLatin1String("getinfo")) return false;
    FeedDataStore store = Store();
    const ItemLookup found = del ? store.DeleteItem(sKey) : store.GetItemInfo(sKey, bMarkRead);
    if (found.HasLatest) latestKey_ = found.LatestKey;
    switch (found.Status) {
    case FeedDataStatus::InvalidId:
    case FeedDataStatus::Missing:
        reporter_.ReportFeedDataFailure(FeedDataFailure::FileMissing);
        return false;
    case FeedDataStatus::LoadFailed:
        reporter_.ReportFeedDataFailure(FeedDataFailure::LoadFailed);
        return false;
    case FeedDataStatus::NoItems:
        reporter_.ReportFeedDataFailure(FeedDataFailure::NoRecords);
        return false;
    case FeedDataStatus::Ok:
    case FeedDataStatus::WriteFailed:
        break;
    }
    if (!found.Found) return false;
    if (del) {
        if (found.Status == FeedDataStatus::WriteFailed) {
            reporter_.ReportFeedDataFailure(FeedDataFailure::SaveFailed);
            return false;
        }
        return true;
    }
    // The details shown are the found item's only, never a field left from another one.
    // (A read mark that could not be saved is logged by the store; the item still shows.)
    currentItem_ = found.Info;
    return true;
}

bool FeedViewEngine::SaveNewItem(const FeedItemRecord& NewItem) { return Store().SaveNewItem(NewItem); }

bool FeedViewEngine::SaveLatestKey() { return Store().SaveLatestKey(latestKey_); }
