#pragma once
// A feed's Feed Data file "Data/<FeedID>.fdb" in the program folder: every item ever
// stored for the feed with its read state, and the feed's newest date key.
//
//   <data>
//     <items>
//       <item id="<digest of link>" status="0|1">
//         <title/><link/><date>Year-Month-DayTTime</date><desc/><media/>
//       </item>
//     </items>
//     <latest>date key</latest>
//   </data>
//
// Every operation loads the whole file, changes it in memory and replaces it atomically;
// nothing is held open in between. A change holds the file's lock (platform::LockedFile)
// from its load to its replace, so another copy of the program saves nothing over it
// meanwhile, and replaces only the very file it read: a file renamed over it from outside
// since is read again and the change applied to it again. The store never shows a message: it tells its caller
// what happened, and the caller reports it. Used by the feed window and the scheduled
// check alike.
//
// A click's read mark is saved by FeedDataWriter's thread; every change made here holds
// the writer off the file and writes the marks still pending in the same save, and every
// read here shows them as read already. A check's new items may be saved there too, behind
// the check: every read and change here waits for such a save first. An open feed window
// keeps its file parsed in a FeedDataCache (feeds/FeedDataCache.h) and finds a clicked
// item there.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>

#include "core/SharedTypes.h"

// What became of an operation on the file.
enum class FeedDataStatus {
    Ok,
    InvalidId,    // the FeedID is not a GUID text: no path is formed, nothing is touched
    Missing,      // the file does not exist
    LoadFailed,   // the file does not load as XML (left as it is)
    NoItems,      // the file has no ".//data/items" (or, for writes, no "data")
    WriteFailed,  // the changed file could not be written (the old one stays)
};

// One item as stored.
struct StoredItem {
    QString Id;         // ItemKey::StoredId
    QString Status;     // as written
    bool Read = false;  // the numeric value of Status is not 0
    QString Title;
    QString Link;
    QString Date;  // Year-Month-DayTTime
    QString Description;
    QString Media;

    // The item as a parsed item: its date split into its four fields.
    FeedItemRecord Record() const;
};

struct FeedDataContents {
    FeedDataStatus Status = FeedDataStatus::Missing;
    bool HasLatest = false;  // the file has a "latest" element
    QString LatestKey;
    QList<StoredItem> Items;  // in file order
};

// The result of looking an item up for ItemAction.
struct ItemLookup {
    FeedDataStatus Status = FeedDataStatus::Missing;
    bool Found = false;
    bool HasLatest = false;
    QString LatestKey;
    FeedItemRecord Info;  // "getinfo": the stored item's fields
};

// The result of storing the new items of one check.
struct NewItemsOutcome {
    // Positions (0-based) in the parsed list of the items found new, in the order they
    // were stored: the walk goes from the last item to the first.
    QList<int> NewItems;
    // True when the file took them (also when nothing was new).
    bool Stored = true;
    FeedDataStatus Status = FeedDataStatus::Ok;
    // How many items the file holds now; -1 when it could not be read.
    int FileItems = -1;
    // The store was stopped in a pause (its owner went away): nothing was stored, the
    // file is as it was, and the newest key was left alone.
    bool Abandoned = false;
    // Valid when the save was handed to the writer's thread (AddNewItems with savedBehind):
    // Stored, Status and FileItems tell what the file holds once it becomes true; false
    // means the file could not be written (WriteFailed: the old file stays, as logged).
    std::shared_future<bool> SavedBehind;
    // With SavedBehind: how many of NewItems the file took, once SavedBehind is ready. Fewer
    // when another program stored some of them meanwhile (the file's newest key says so).
    std::shared_ptr<const int> TakenBehind;
};

// The new-item rule. A dated item is new when its date key is greater than the newest
// key stored for the feed when the check began, whatever the order of the document; a
// blank or unreadable stored key lets every dated item in. The newest key then becomes
// the greatest key of the new items. An item without a comparable key is new only when
// the file does not hold it already (same id and link; same title too when it has no
// link) and it was not taken earlier in the same walk; it never changes the newest key.
class NewItemRule {
public:
    // Whether the file already holds an item like this one.
    using StoredTest = std::function<bool(const FeedItemRecord&)>;

    // latestKey holds the stored key; each new dated item raises it.
    NewItemRule(QString& latestKey, StoredTest isStored);

    bool IsNewerItem(const FeedItemRecord& item);

    // Walks the items from the last to the first and returns the positions of the new
    // ones, in walk order. goOn, when given, runs after each item; false ends the walk.
    static QList<int> SelectNewItems(const QList<FeedItemRecord>& items, QString& latestKey, StoredTest isStored,
                                     const std::function<bool()>& goOn = {});

    // The identity of an item without a comparable date.
    static QString Identity(const QString& id, const QString& link, const QString& title);

private:
    // True, with its value, for a key that compares: not blank and a number.
    static bool ComparableKey(const QString& key, double& value);

    QString& latestKey_;
    // The stored key and the newest key taken, as numbers; "open" when blank or not a
    // number (every dated item is newer).
    bool startOpen_ = true;
    double startValue_ = 0;
    bool latestOpen_ = true;
    double latestValue_ = 0;
    StoredTest isStored_;
    QSet<QString> takenUndated_;
};

class FeedDataStore {
public:
    explicit FeedDataStore(QString feedId);

    // The folder "Data" in the program folder, which holds every Feed Data file.
    static QString DataFolder();
    // Creates "Data" when it is missing; false when it cannot be made.
    static bool EnsureDataFolder();
    // "Data/<FeedID>.fdb" in the program folder, or "" when the FeedID is not a GUID text.
    static QString PathFor(const QString& feedId);

    const QString& FeedID() const { return feedId_; }
    bool HasValidId() const { return !path_.isEmpty(); }
    const QString& Path() const { return path_; }
    bool Exists() const;

    // Reads every item and the newest key.
    FeedDataContents Read() const;
    // The newest key stored in the file; "" when the file is missing, does not load or
    // has no "latest".
    QString LoadLatestKey() const;

    // Appends one item as unread (a missing file starts as "<data><items/></data>").
    // False when the file did not take it.
    bool SaveNewItem(const FeedItemRecord& item);
    // Appends the items in this order with one load and one save; with latestKey, the
    // newest key is stored in the same save.
    bool SaveNewItems(const QList<FeedItemRecord>& items, const QString* latestKey = nullptr);
    // Writes the newest key into "latest" (a missing file starts as "<data/>").
    bool SaveLatestKey(const QString& latestKey);
    FeedDataStatus LastStatus() const { return last_; }

    // Finds an item by the key of its list row (ItemKey::RowKey): the first item whose id
    // is the digest of the key and, where the stored item has a link, whose link is the
    // key; failing that, when the key is that of an item without a link, the first item
    // without a link that has its identifier. GetItemInfo copies its fields; DeleteItem
    // removes it and saves.
    ItemLookup GetItemInfo(const QString& key) const;
    ItemLookup DeleteItem(const QString& key);
    // Queues the read mark of the item the key finds for the writer's threads
    // (FeedDataWriter), which save it with SaveReadMarks.
    void QueueReadMark(const QString& key) const;

    // One check's new items: applies NewItemRule to the parsed items (last to first),
    // starting from the file's own newest key (blank when it has none or does not load),
    // appends the new ones and stores the raised key, all with one load and one save.
    // latestKey receives the key as the rule raised it, whether or not the file took the
    // items. The outcome also tells how many items the file holds afterwards.
    NewItemsOutcome AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey);
    // The same for a caller that must keep answering while a feed of many items is
    // stored: the items are picked and appended in slices (SliceClock), and pause runs
    // between two slices (it may pump messages; false stops the store: Abandoned). The
    // file is saved only when nothing wrote it since this store loaded it; otherwise the
    // store starts again from the file as it is then, without pauses. With savedBehind, the
    // save is handed to the writer's thread (FeedDataWriter::Hold::SaveBehind) and the
    // caller goes on at once; savedBehind runs on that thread once the save has ended.
    NewItemsOutcome AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey,
                                const std::function<bool()>& pause, const std::function<void(bool)>& savedBehind = {});

    // The writer's save of read marks (FeedDataWriter): loads the file at path as it is
    // now, sets "status" to "1" on the item each key finds (as GetItemInfo finds it) and
    // saves. False when the marks must stay pending: the file did not load or was
    // not written (both logged); true also when it is missing or holds none of the items.
    static bool SaveReadMarks(const QString& path, const QStringList& keys);

private:
    QString feedId_;
    QString path_;
    FeedDataStatus last_ = FeedDataStatus::Ok;
};

// The numeric value of a text as the program always read "status": leading blanks, a
// sign, digits and a decimal part; 0 when the text does not start with a number.
double LeadingNumber(const QString& text);
