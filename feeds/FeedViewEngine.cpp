#include "feeds/FeedViewEngine.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QtDebug>
#include <algorithm>
#include <utility>

#include "core/mUtil.h"
#include "core/modQuindle.h"
#include "core/platform/MsgBox.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedEvents.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedParser.h"
#include "feeds/FeedText.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"

namespace {

const QString kLoading = QStringLiteral(" (loading ...)");
const QString kChecking = QStringLiteral(" (checking ...)");
const QString kParsing = QStringLiteral(" (parsing ...)");
const QString kUpdating = QStringLiteral(" (updating ...)");
const QString kNew = QStringLiteral(" [new]");
const QString kNoDate = QStringLiteral("No Date Info Provided");

}  // namespace

FeedViewEngine::FeedViewEngine(IItemList& list, ICaptionSink& caption, IFeedReporter& reporter, QObject* parent)
    : QObject(parent), list_(list), caption_(caption), reporter_(reporter) {
    tmrTimeout_.setSingleShot(true);
    connect(&tmrTimeout_, &QTimer::timeout, this, &FeedViewEngine::tmrTimeout_Timer);
    tmrDelay_.setSingleShot(true);
    connect(&tmrDelay_, &QTimer::timeout, this, &FeedViewEngine::tmrDelay_Timer);
    // Heard from the event loop, never in the middle of the store that announces it.
    connect(
        &FeedEvents::Instance(), &FeedEvents::itemsStored, this,
        [this](const QString& feedId) {
            if (!feedID_.isEmpty() && feedId == feedID_) ItemsStoredElsewhere();
        },
        Qt::QueuedConnection);
}

// A wait in progress ends when stopper_ goes with the engine.
FeedViewEngine::~FeedViewEngine() { FlushReadMarks(); }

void FeedViewEngine::SetFeedID(const QString& sFeedID) {
    feedID_ = sFeedID;
    file_.SetFeedID(sFeedID);
}

void FeedViewEngine::Cancel() {
    cancelled_ = true;
    stillExecuting_ = false;
    tmrDelay_.stop();
    tmrTimeout_.stop();
    stopper_.Stop();
    FlushReadMarks();
    file_.Drop();
}

void FeedViewEngine::FlushReadMarks() {
    // A mark that cannot be saved stays queued for the program's end; the store logged why.
    for (const QString& path : std::exchange(markedFiles_, {})) {
        if (!FeedDataWriter::Instance().Flush(path))
            qWarning().noquote() << "Feed" << feedCaption_ << ": read marks not saved yet in" << path;
    }
}

QString FeedViewEngine::OfflinePrompt() {
    return QStringLiteral(
               "Cannot check Feed URL for new Items, Application failed to access Internet on this machine. Please "
               "make sure you're connected to Internet and Firewall application (if any) is configured properly to "
               "grant Internet access for ") +
           modQuindle::GenericTitle();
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
        // Another load of this window waits for its answer; it lists the stored items for
        // this one before it ends, so that the list never shows less than the file holds.
        // A listing of items stored elsewhere has no check of its own: it runs this load
        // once it has ended.
        if (bLoadInbox) inboxPending_ = true;
        if (listing_) loadPending_ = true;
        qInfo().noquote() << "Feed" << feedCaption_ << "is busy; load refused";
        return false;
    }
    const QPointer<FeedViewEngine> self(this);
    loading_ = true;
    // Cleared on every way out, unless the engine is gone.
    const auto done = qScopeGuard([self] {
        if (self) self->loading_ = false;
    });

    if (bLoadInbox) {
        if (!ShowCaption(kLoading)) return true;
        LoadItemsFromFile();
        if (Gone(self)) return true;
    }
    bool checked = false;
    if (checkForNewItems_) {
        const FeedRecord feed{QString(), feedURL_, feedType_, feedID_, feedCaption_};
        switch (FeedCheck::Run(feed, *this, state_, tmrTimeout_, &stopper_)) {
        case FeedCheck::Result::Abandoned: return true;
        case FeedCheck::Result::Offline: break;
        case FeedCheck::Result::NotFetched:
        case FeedCheck::Result::Checked: checked = true; break;
        }
    }
    // What this load owes before it ends. After a check, the file may hold items that
    // the list does not show, stored by another check or another program: the count the
    // check's store saw tells, or the file is read.
    bool listed = false;
    if (inboxPending_) {
        LoadItemsFromFile();
    } else if (unshownPending_ || (checked && (state_.FileItems < 0 || list_.RowCount() < state_.FileItems))) {
        listed = ListUnshownItems();
    }
    unshownPending_ = false;
    if (Gone(self)) return true;
    ShowCaption((checked || listed) && bHasNewItems_ ? kNew : QString());
    return true;
}

void FeedViewEngine::ItemsStoredElsewhere() {
    if (cancelled_) return;
    unshownPending_ = true;
    if (loading_) return;  // the running load or listing lists them before it ends
    const QPointer<FeedViewEngine> self(this);
    // The listing takes the guard of a load: nothing else lists rows in its pauses, and a
    // load that starts in one of them runs once the listing has ended.
    loading_ = true;
    listing_ = true;
    while (unshownPending_ && !Gone(self)) {
        unshownPending_ = false;
        if (ListUnshownItems() && !Gone(self)) ShowCaption(kNew);
    }
    if (!self) return;
    loading_ = false;
    listing_ = false;
    if (std::exchange(loadPending_, false)) LoadFeedData(inboxPending_);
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
    state_.TimedOut = true;
}

FeedCheck::Answer FeedViewEngine::Offline() {
    const int answer = platform::MsgBox(OfflinePrompt(), platform::vbExclamation | platform::vbRetryCancel,
                                        QStringLiteral("Working Offline?"));
    return answer == platform::vbRetry ? FeedCheck::Answer::Retry : FeedCheck::Answer::GiveUp;
}

bool FeedViewEngine::EnterStage(FeedCheck::Stage stage) {
    switch (stage) {
    case FeedCheck::Stage::Checking: return ShowCaption(kChecking);
    case FeedCheck::Stage::Parsing: return ShowCaption(kParsing);
    case FeedCheck::Stage::Updating: return ShowCaption(kUpdating);
    }
    return true;
}

void FeedViewEngine::Sending() { stillExecuting_ = true; }

void FeedViewEngine::WaitEnded() { stillExecuting_ = false; }

FeedCheck::Answer FeedViewEngine::FetchFailed(FeedCheck::FetchFailure failure, const QString& detail) {
    QString prompt, title;
    switch (failure) {
    case FeedCheck::FetchFailure::Refused:
        platform::MsgBox(QStringLiteral("Application cannot fetch this Feed: its URL is not a valid http or https "
                                        "address.\r\n\r\n") +
                             detail,
                         platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Invalid Feed URL!"));
        return FeedCheck::Answer::GiveUp;
    case FeedCheck::FetchFailure::TimedOut:
        prompt = QStringLiteral("Server did not respond in timely manner. Application failed to fetch Feed Data!");
        title = QStringLiteral("Server Timeout!");
        break;
    case FeedCheck::FetchFailure::ConnectionFailed:
        prompt = QStringLiteral("Application failed to connect to the Feed server.\r\n\r\n") + detail;
        title = QStringLiteral("Connection Failed!");
        break;
    }
    const int answer = platform::MsgBox(prompt, platform::vbExclamation | platform::vbRetryCancel, title);
    return answer == platform::vbRetry ? FeedCheck::Answer::Retry : FeedCheck::Answer::GiveUp;
}

void FeedViewEngine::Fetched(const QString& text) {
    // A large answer's copy is written away from the window's thread, which paints and
    // answers meanwhile. A failed write does not fail the fetch. (Its box may outlive the
    // window; nothing is touched after it.)
    FeedCheck::WriteDebugCopy(text, [this] { return Pause(); });
}

bool FeedViewEngine::FetchFeed() {
    if (cancelled_) return false;
    return FeedCheck::Fetch(feedURL_, *this, state_, tmrTimeout_, &stopper_) == FeedCheck::Result::Checked;
}

int FeedViewEngine::ParseRSS(const QString& sData) {
    return FeedParser::ParseRSS(mUtil::IsEmpty(sData) ? state_.FeedData : sData, state_.ParsedItems, reporter_,
                                feedURL_);
}

int FeedViewEngine::ParseATOM(const QString& sData) {
    return FeedParser::ParseATOM(mUtil::IsEmpty(sData) ? state_.FeedData : sData, state_.ParsedItems, reporter_,
                                 feedURL_);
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
        row.PublishedOn =
            item.Day + QLatin1Char(' ') + item.Month + QLatin1Char(' ') + item.Year + QStringLiteral("; ") + time;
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
        row.PublishedOn =
            d + QLatin1Char(' ') + m + QLatin1Char(' ') + y + QStringLiteral(" ; ") + FeedDates::FormatLongTime(t);
        row.DateSort = FeedDates::DateKey(y, m, d, t);
    }
    row.Tag = ItemKey::RowKey(item.Link, item.Id);
    row.Bold = !item.Read;
    row.Icon = item.Read ? kIconRead : kIconUnread;
    return row;
}

void FeedViewEngine::AddNewItems() {
    if (state_.ParsedItems.isEmpty()) {
        bHasNewItems_ = false;
        return;
    }
    // A copy: a load that runs in a pause of the listing parses anew.
    const QList<FeedItemRecord> parsed = state_.ParsedItems;
    Stored(parsed, Store().AddNewItems(parsed, state_.LatestKey));
}

bool FeedViewEngine::Pause() {
    if (cancelled_) return false;
    const QPointer<FeedViewEngine> self(this);
    caption_.PumpMessages();
    return !Gone(self);
}

void FeedViewEngine::Stored(const QList<FeedItemRecord>& parsed, const NewItemsOutcome& outcome) {
    bHasNewItems_ = false;
    const qsizetype count = outcome.NewItems.size();
    std::vector<ItemRow> rows;
    rows.reserve(static_cast<size_t>(count));
    SliceClock clock;
    const std::function<bool()> pause = [this] { return Pause(); };
    for (const int index : outcome.NewItems) {
        rows.push_back(NewItemRow(parsed[index]));
        if (!clock.Step(pause)) return;
    }
    ListOnTop(std::move(rows));
    if (count > 0) bHasNewItems_ = true;
    if (!outcome.Stored) reporter_.ReportFeedDataFailure(FeedDataFailure::SaveFailed);
}

void FeedViewEngine::ListOnTop(std::vector<ItemRow> rows) {
    // The rows come oldest first; the last one goes on top, as if each had been put on
    // top in its turn.
    std::reverse(rows.begin(), rows.end());
    list_.SetSorted(false);
    list_.InsertRows(0, std::move(rows));
    list_.SetSortKey(kColumnDateSort);
    list_.SetSortOrder(Qt::DescendingOrder);
    list_.SetSorted(true);
}

void FeedViewEngine::LoadItemsFromFile() {
    inboxPending_ = false;
    stillExecuting_ = true;
    list_.Clear();
    list_.SetSorted(false);
    const FeedDataContents contents = file_.Read();
    if (contents.HasLatest) state_.LatestKey = contents.LatestKey;
    switch (contents.Status) {
    case FeedDataStatus::Ok: break;
    case FeedDataStatus::InvalidId:
        qWarning().noquote() << "Feed" << feedCaption_ << "has no valid FeedID; its items cannot be stored";
        [[fallthrough]];
    case FeedDataStatus::Missing:
    case FeedDataStatus::WriteFailed: stillExecuting_ = false; return;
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

std::vector<qsizetype> FeedViewEngine::UnshownItems(const QList<StoredItem>& items) const {
    // The rows shown, by key; a file may hold one item twice, and so may the list.
    QHash<QString, int> shown;
    for (int i = 0; i < list_.RowCount(); ++i) ++shown[list_.Row(i).Tag];
    std::vector<qsizetype> unshown;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto row = shown.find(ItemKey::RowKey(items[i].Link, items[i].Id));
        if (row != shown.end() && row.value() > 0) {
            --row.value();
            continue;
        }
        unshown.push_back(i);
    }
    return unshown;
}

bool FeedViewEngine::ListUnshownItems() {
    const FeedDataContents contents = file_.Read();
    if (contents.Status != FeedDataStatus::Ok) return false;
    if (contents.HasLatest) state_.LatestKey = contents.LatestKey;
    const std::vector<qsizetype> unshown = UnshownItems(contents.Items);
    if (unshown.empty()) return false;
    // Rows as the file has them, read state included, oldest first as a check lists
    // what it stored.
    std::vector<ItemRow> rows;
    rows.reserve(unshown.size());
    SliceClock clock;
    const std::function<bool()> pause = [this] { return Pause(); };
    for (const qsizetype i : unshown) {
        rows.push_back(StoredItemRow(contents.Items[i]));
        if (!clock.Step(pause)) return false;
    }
    if (clock.Paused()) {
        // Whatever ran in a pause may have listed some of them: each is listed once. No
        // pause comes between this look at the list and the insert.
        const std::vector<qsizetype> still = UnshownItems(contents.Items);
        std::vector<ItemRow> kept;
        auto next = still.begin();
        for (size_t k = 0; k < unshown.size(); ++k) {
            next = std::lower_bound(next, still.end(), unshown[k]);
            if (next != still.end() && *next == unshown[k]) kept.push_back(std::move(rows[k]));
        }
        rows = std::move(kept);
        if (rows.empty()) return false;
    }
    ListOnTop(std::move(rows));
    bHasNewItems_ = true;
    return true;
}

bool FeedViewEngine::ItemAction(const QString& sKey, const QString& sAction, bool bMarkRead) {
    const bool del = sAction == QLatin1String("del");
    if (!del && sAction != QLatin1String("getinfo")) return false;
    // A click finds its item in the parsed file (the window answers while a large one is
    // read), and its read mark is saved by the writer.
    const QPointer<FeedViewEngine> self(this);
    const ItemLookup found = del ? Store().DeleteItem(sKey) : file_.Find(sKey, [this] { return Pause(); });
    if (Gone(self)) return false;
    if (found.HasLatest) state_.LatestKey = found.LatestKey;
    switch (found.Status) {
    case FeedDataStatus::InvalidId:
    case FeedDataStatus::Missing: reporter_.ReportFeedDataFailure(FeedDataFailure::FileMissing); return false;
    case FeedDataStatus::LoadFailed: reporter_.ReportFeedDataFailure(FeedDataFailure::LoadFailed); return false;
    case FeedDataStatus::NoItems: reporter_.ReportFeedDataFailure(FeedDataFailure::NoRecords); return false;
    case FeedDataStatus::Ok:
    case FeedDataStatus::WriteFailed: break;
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
    if (bMarkRead) {
        Store().QueueReadMark(sKey);
        markedFiles_.insert(file_.Path());
    }
    return true;
}

bool FeedViewEngine::SaveNewItem(const FeedItemRecord& NewItem) { return Store().SaveNewItem(NewItem); }

bool FeedViewEngine::SaveLatestKey() { return Store().SaveLatestKey(state_.LatestKey); }
