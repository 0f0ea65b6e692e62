#pragma once
// The working part of a feed window (frmViewFeed): its feed, the text last fetched, the
// items last parsed, the newest date key, and the operations that list the stored items,
// fetch the feed, parse it and store the new items. The window owns one engine and gives
// it its item list, its caption and a reporter for failures; it exposes the engine's
// properties as its own.
//
// The engine keeps its feed's Feed Data file parsed (FeedDataCache): the listing reads it,
// and a click finds its item there and leaves the read mark to FeedDataWriter, which saves
// it away from the window's thread. Cancel() and the destruction wait until the marks of
// the engine's files are saved.
//
// The engine pumps window messages while it works, so its window may be closed in the
// middle of an operation. Destroying the engine, or calling Cancel(), then ends every
// wait at once, and nothing of the list, the caption or the reporter (nor, after its
// destruction, of the engine) is touched afterwards.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <vector>

#include "core/SharedTypes.h"
#include "feeds/CaptionSink.h"
#include "feeds/FeedCheck.h"
#include "feeds/FeedDataCache.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedReporter.h"
#include "feeds/ItemList.h"

class FeedViewEngine : public QObject, private FeedCheck::IFeedCheckHost {
    Q_OBJECT
public:
    // The list, caption sink and reporter must outlive the engine, or be destroyed with
    // it (the usual case: all belong to the window).
    FeedViewEngine(IItemList& list, ICaptionSink& caption, IFeedReporter& reporter = MsgBoxFeedReporter::Instance(),
                   QObject* parent = nullptr);
    ~FeedViewEngine() override;

    // The feed window's public properties.
    const QString& FeedData() const { return state_.FeedData; }
    void SetFeedData(const QString& sFeedData) { state_.FeedData = sFeedData; }
    bool StillExecuting() const { return stillExecuting_; }
    const QString& FeedID() const { return feedID_; }
    void SetFeedID(const QString& sFeedID);
    const QString& FeedURL() const { return feedURL_; }
    void SetFeedURL(const QString& sFeedURL) { feedURL_ = sFeedURL; }
    int FeedType() const { return feedType_; }
    void SetFeedType(int iFeedType) { feedType_ = iFeedType; }
    bool CheckForNewItems() const { return checkForNewItems_; }
    void SetCheckForNewItems(bool bCheckForNewItems) { checkForNewItems_ = bCheckForNewItems; }
    const QString& FeedCaption() const { return feedCaption_; }
    void SetFeedCaption(const QString& sFeedCaption) { feedCaption_ = sFeedCaption; }

    // The window's own state.
    const QString& LatestKey() const { return state_.LatestKey; }
    void SetLatestKey(const QString& key) { state_.LatestKey = key; }
    // The item last read by ItemAction "getinfo" (preview and e-mail read it).
    const FeedItemRecord& CurrentItem() const { return currentItem_; }
    // True when the last listing of new items listed at least one: the items this
    // window's check stored, or items of the Feed Data file the list did not show.
    bool HasNewItems() const { return bHasNewItems_; }
    // The items of the document parsed last, in document order (0-based).
    const QList<FeedItemRecord>& ParsedItems() const { return state_.ParsedItems; }
    bool TimedOut() const { return state_.TimedOut; }
    // True while LoadFeedData runs, or a listing of items another check stored; a
    // LoadFeedData is refused meanwhile.
    bool IsLoading() const { return loading_; }
    // The feed's Feed Data file.
    FeedDataStore Store() const { return FeedDataStore(feedID_); }

    // Lists the stored items (bLoadInbox), then, when CheckForNewItems is set, fetches the
    // feed, parses it by FeedType and stores and lists the new items, telling the state
    // in the caption. A check also lists every item of the Feed Data file that the list
    // does not show yet (stored by another check, or by another program). Returns false,
    // doing nothing, when a load of this window is running; a refused bLoadInbox is then
    // done by the running load before it ends. Refused while items stored elsewhere are
    // listed, the whole load runs once the listing has ended.
    bool LoadFeedData(bool bLoadInbox);

    // The window is going away: ends a wait in progress at once, stops the timers, waits
    // until the read marks of its clicks are saved, lets the parsed file go, and from now
    // on the engine leaves its list, caption and reporter alone and refuses to load.
    void Cancel();
    bool IsCancelled() const { return cancelled_; }

    // The window's load: starts tmrDelay, which calls LoadFeedData(true) once, after
    // FeedFetch::CurrentTimeouts().StartDelayMs.
    void StartLoadDelay();

    // One GET of FeedURL with Retry and Cancel after a time-out or a failed connection.
    // True when an answer arrived and FeedData holds it (any HTTP status); "Debug.xml" in
    // the program folder then holds it too.
    bool FetchFeed();
    // Parse sData, or FeedData when sData is blank, into ParsedItems; the item count, or
    // -1 after the reporter told the failure.
    int ParseRSS(const QString& sData = QString());
    int ParseATOM(const QString& sData = QString());
    // Stores the new items of ParsedItems (one load and one save of the file) and lists
    // them at the top as unread, then sorts the list by date, newest first. The rows of
    // many items are made in slices with pauses between them (the window may close in
    // one: nothing is listed then).
    void AddNewItems();

    // Refills the list from the Feed Data file and reads LatestKey from it.
    void LoadItemsFromFile();
    // Lists every item of the Feed Data file that the list does not show, on top, with
    // the read state the file holds; true when it listed any. Its rows are made in
    // slices with pauses; an item that something else listed meanwhile is not listed
    // again. A file that cannot be read lists nothing and is not reported here.
    bool ListUnshownItems();
    // sKey is a row's Tag (ItemKey::RowKey: the item's link as a rule).
    // "del" removes the item with this key from the file; "getinfo" fills CurrentItem
    // from the parsed file and, with bMarkRead, queues the item's read mark for the
    // writer thread (FeedDataWriter). True when the item was found and the action done;
    // failures to reach the file are reported.
    bool ItemAction(const QString& sKey, const QString& sAction, bool bMarkRead);
    // Stores one item as unread / stores LatestKey; false when the file did not take it.
    bool SaveNewItem(const FeedItemRecord& NewItem);
    bool SaveLatestKey();

    // The rows the engine adds, for the window's own use.
    static ItemRow NewItemRow(const FeedItemRecord& item);
    static ItemRow StoredItemRow(const StoredItem& item);

    QTimer& tmrTimeout() { return tmrTimeout_; }
    QTimer& tmrDelay() { return tmrDelay_; }

    // Text of the box shown while the machine has no network connection.
    static QString OfflinePrompt();

private:
    // The feed check's host: captions, boxes, "Debug.xml" and the new rows.
    IFeedReporter& Reporter() override { return reporter_; }
    FeedCheck::Answer Offline() override;
    bool EnterStage(FeedCheck::Stage stage) override;
    void Sending() override;
    void WaitEnded() override;
    FeedCheck::Answer FetchFailed(FeedCheck::FetchFailure failure, const QString& detail) override;
    void Fetched(const QString& text) override;
    // Pumps messages; false when the engine was destroyed or cancelled meanwhile.
    bool Pause() override;
    void Stored(const QList<FeedItemRecord>& parsed, const NewItemsOutcome& outcome) override;

    // Sets the caption to FeedCaption & suffix, refreshes the tab strip and pumps
    // messages; false when the engine was destroyed or cancelled meanwhile.
    bool ShowCaption(const QString& suffix);
    // True when the engine behind self was destroyed or cancelled.
    static bool Gone(const QPointer<FeedViewEngine>& self) { return self.isNull() || self->cancelled_; }
    void tmrTimeout_Timer();
    void tmrDelay_Timer();
    // Another check stored new items of this feed (FeedEvents): listed now, or by the
    // load that runs.
    void ItemsStoredElsewhere();
    // Waits until the read marks of this engine's clicks are in their files.
    void FlushReadMarks();
    // Puts rows (oldest first) on top of the list in one block, then sorts it by date,
    // newest first.
    void ListOnTop(std::vector<ItemRow> rows);
    // The positions of the items the list does not show, in file order.
    std::vector<qsizetype> UnshownItems(const QList<StoredItem>& items) const;

    IItemList& list_;
    ICaptionSink& caption_;
    IFeedReporter& reporter_;

    bool stillExecuting_ = false;
    QString feedID_;
    QString feedURL_;
    int feedType_ = kFeedRss;
    bool checkForNewItems_ = false;
    QString feedCaption_;

    FeedCheck::State state_;
    // The feed's Feed Data file, parsed; and the files this engine queued read marks for.
    FeedDataCache file_;
    QSet<QString> markedFiles_;
    FeedItemRecord currentItem_;
    bool bHasNewItems_ = false;
    bool loading_ = false;
    // loading_ is held by a listing of items stored elsewhere, not by LoadFeedData.
    bool listing_ = false;
    // Owed by the running load before it ends: the stored items of a refused
    // LoadFeedData(true), the items another check stored meanwhile; owed by a running
    // listing: a refused LoadFeedData.
    bool inboxPending_ = false;
    bool unshownPending_ = false;
    bool loadPending_ = false;
    bool delayStarted_ = false;
    bool cancelled_ = false;
    FeedFetch::FetchStopper stopper_;

    QTimer tmrTimeout_;
    QTimer tmrDelay_;
};
