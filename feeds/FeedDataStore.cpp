#include "feeds/FeedDataStore.h"

#include <QDir>
#include <QSet>
#include <optional>
#include <utility>

#include "core/mUtil.h"
#include "feeds/FeedDataCache.h"
#include "feeds/FeedDataDocument.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedDates.h"
#include "feeds/SliceClock.h"

namespace {

// Reads the file after a save of it handed to the writer.
FeedDataStatus LoadForReading(const QString& path, FeedDataDocument& d, bool& hasLatest, QString& latestKey) {
    FeedDataWriter::Instance().AwaitSaved(path);
    return d.LoadForReading(path, hasLatest, latestKey);
}

FeedDataStatus LoadForWrite(const QString& path, FeedDataDocument& d, const char* seed, bool needItems) {
    FeedDataWriter::Instance().AwaitSaved(path);
    return d.LoadForWrite(path, seed, needItems);
}

// Every save of a Feed Data file: counted in the ledger first, so that a stamp taken
// while it runs is older than the file it leaves.
FeedDataStatus Save(const QString& path, const FeedDataDocument& d) {
    SaveLedger::CountSave(path);
    return d.Save(path);
}

// Saves a change made under a hold, with the read marks still pending for the file; they
// stay pending when the save fails.
FeedDataStatus SaveHeld(FeedDataWriter::Hold& hold, const QString& path, FeedDataDocument& d) {
    const QStringList marks = hold.TakeMarks();
    d.SetReadMarks(marks);
    const FeedDataStatus status = Save(path, d);
    if (status != FeedDataStatus::Ok) hold.GiveBack(marks);
    return status;
}

// The document just saved as the file at path, kept as the copy of the window that keeps
// that file: it need not read the file again. Left empty.
void KeepSaved(const QString& path, FeedDataDocument& d) { FeedDataCache::Keep(path, d, FileStamp::Of(path)); }

// How a check's new items meet a document of the file.
enum class Meet {
    Append,     // the document they were picked from: every one is appended
    Appended,   // the same, with them appended already (in the pauses of a large store)
    PickAgain,  // the file as it is now, changed since they were picked
};

// The one step that writes a check's new items into a document of the file: the items
// (in the order the rule took them), the newest key they raised, and the read marks
// pending for the file. Against a file changed since they were picked, the new-item rule
// picks among them again: it goes by key, so what the file took already (from another
// check, or another copy of the program) is not added twice, and the newest key becomes
// the greater of the two. Returns the positions (in items) that the document took, and
// key the newest key it holds; goOn runs after each item appended, and false stops the
// step (stopped tells), with the document half-changed.
QList<int> ApplyNewItems(FeedDataDocument& d, const QList<FeedItemRecord>& items, Meet meet, QString& key,
                         const QStringList& marks, const std::function<bool()>& goOn = {}, bool* stopped = nullptr) {
    QList<int> taken;
    if (meet == Meet::PickAgain) {
        key = d.latest ? d.latest.Text() : QString();
        std::optional<QSet<QString>> stored;
        NewItemRule rule(key, [&](const FeedItemRecord& item) {
            if (!stored) stored = d.Identities();
            return stored->contains(NewItemRule::Identity(item.Id, item.Link, item.Title));
        });
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (rule.IsNewerItem(items[i])) taken.append(static_cast<int>(i));
        }
    } else {
        taken.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) taken.append(static_cast<int>(i));
    }
    if (meet != Meet::Appended) {
        for (const int i : taken) {
            d.AppendItem(items[i]);
            if (goOn && !goOn()) {
                if (stopped) *stopped = true;
                return {};
            }
        }
    }
    if (!taken.isEmpty()) d.SetLatest(key);
    d.SetReadMarks(marks);
    return taken;
}

}  // namespace

double LeadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0.0;
}

NewItemRule::NewItemRule(QString& latestKey, StoredTest isStored)
    : latestKey_(latestKey), isStored_(std::move(isStored)) {
    // Each key is read as a number once: a feed of many items would spend most of its
    // walk converting the same two keys again.
    startOpen_ = !ComparableKey(latestKey_, startValue_);
    latestOpen_ = startOpen_;
    latestValue_ = startValue_;
}

bool NewItemRule::ComparableKey(const QString& key, double& value) {
    return !mUtil::IsEmpty(key) && FeedDates::KeyValue(key, value);
}

QString NewItemRule::Identity(const QString& id, const QString& link, const QString& title) {
    QString identity = id + QLatin1Char('\n') + link;
    // Without a link, the title tells undated items apart.
    if (link.isEmpty()) identity += QLatin1Char('\n') + title;
    return identity;
}

bool NewItemRule::IsNewerItem(const FeedItemRecord& item) {
    const QString key = FeedDates::DateKey(item);
    double value = 0;
    if (FeedDates::KeyValue(key, value)) {
        // Newer than the stored key, not merely newer than the items before it in the
        // walk: a feed listed oldest first keeps all of its new items. (A blank or
        // unreadable stored key lets every dated item in.)
        if (!startOpen_ && !(value > startValue_)) return false;
        // The newest key becomes the greatest one taken.
        if (latestOpen_ || value > latestValue_) {
            latestKey_ = key;
            latestValue_ = value;
            latestOpen_ = false;
        }
        return true;
    }
    // No date to compare: new once, never again, and the newest key stays.
    const QString identity = Identity(item.Id, item.Link, item.Title);
    if (takenUndated_.contains(identity)) return false;
    if (isStored_ && isStored_(item)) return false;
    takenUndated_.insert(identity);
    return true;
}

QList<int> NewItemRule::SelectNewItems(const QList<FeedItemRecord>& items, QString& latestKey, StoredTest isStored,
                                       const std::function<bool()>& goOn) {
    NewItemRule rule(latestKey, std::move(isStored));
    QList<int> picked;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (rule.IsNewerItem(items[i])) picked.append(static_cast<int>(i));
        if (goOn && !goOn()) break;
    }
    return picked;
}

FeedDataStore::FeedDataStore(QString feedId) : feedId_(std::move(feedId)), path_(PathFor(feedId_)) {}

QString FeedDataStore::DataFolder() { return mUtil::ProgramFile(QStringLiteral("Data")); }

bool FeedDataStore::EnsureDataFolder() {
    // Anything named "Data" counts as present, a file too.
    const QString folder = DataFolder();
    return mUtil::FolderExists(folder) || QDir().mkpath(folder);
}

FeedItemRecord StoredItem::Record() const {
    FeedItemRecord r;
    r.Id = Id;
    r.Title = Title;
    r.Link = Link;
    FeedDates::SplitIsoDate(Date, r.Year, r.Month, r.Day, r.Time);
    r.Description = Description;
    r.Media = Media;
    return r;
}

QString FeedDataStore::PathFor(const QString& feedId) {
    // Only a GUID text names a file: a hand-edited database must not reach other files.
    if (!mUtil::IsGuidText(feedId)) return {};
    return mUtil::AddBackslash(DataFolder()) + feedId + QStringLiteral(".fdb");
}

bool FeedDataStore::Exists() const { return mUtil::FileExists(path_); }

FeedDataContents FeedDataStore::Read() const {
    FeedDataContents out;
    const QStringList pending = FeedDataWriter::Instance().Pending(path_);
    FeedDataDocument d;
    out.Status = LoadForReading(path_, d, out.HasLatest, out.LatestKey);
    if (out.Status != FeedDataStatus::Ok) return out;
    out.Items = d.Items(pending);
    return out;
}

QString FeedDataStore::LoadLatestKey() const {
    FeedDataWriter::Instance().AwaitSaved(path_);
    FeedDataDocument d;
    if (d.Load(path_) != FeedDataStatus::Ok || !d.latest) return {};
    return d.latest.Text();
}

bool FeedDataStore::SaveNewItem(const FeedItemRecord& item) { return SaveNewItems({item}); }

bool FeedDataStore::SaveNewItems(const QList<FeedItemRecord>& items, const QString* latestKey) {
    FeedDataWriter::Hold hold(path_);
    FeedDataDocument d;
    last_ = LoadForWrite(path_, d, FeedDataDocument::kItemsSeed, true);
    if (last_ != FeedDataStatus::Ok) return false;
    for (const FeedItemRecord& item : items) d.AppendItem(item);
    if (latestKey) d.SetLatest(*latestKey);
    last_ = SaveHeld(hold, path_, d);
    if (last_ == FeedDataStatus::Ok) KeepSaved(path_, d);
    return last_ == FeedDataStatus::Ok;
}

bool FeedDataStore::SaveLatestKey(const QString& latestKey) {
    FeedDataWriter::Hold hold(path_);
    FeedDataDocument d;
    last_ = LoadForWrite(path_, d, FeedDataDocument::kDataSeed, false);
    if (last_ != FeedDataStatus::Ok) return false;
    d.SetLatest(latestKey);
    last_ = SaveHeld(hold, path_, d);
    if (last_ == FeedDataStatus::Ok) KeepSaved(path_, d);
    return last_ == FeedDataStatus::Ok;
}

ItemLookup FeedDataStore::GetItemInfo(const QString& key) const {
    ItemLookup out;
    FeedDataDocument d;
    out.Status = LoadForReading(path_, d, out.HasLatest, out.LatestKey);
    if (out.Status != FeedDataStatus::Ok) return out;
    QString id;
    const pugi::xml_node match = d.Find(key, &id);
    if (!match) return out;
    out.Found = true;
    out.Info = FeedDataDocument::InfoOf(match, id);
    return out;
}

ItemLookup FeedDataStore::DeleteItem(const QString& key) {
    ItemLookup out;
    // A change holds the writer off the file from its load to its save.
    FeedDataWriter::Hold hold(path_);
    FeedDataDocument d;
    out.Status = LoadForReading(path_, d, out.HasLatest, out.LatestKey);
    if (out.Status != FeedDataStatus::Ok) return out;
    const pugi::xml_node match = d.Find(key);
    if (!match) return out;
    out.Found = true;
    d.Remove(match);
    out.Status = SaveHeld(hold, path_, d);
    if (out.Status == FeedDataStatus::Ok) KeepSaved(path_, d);
    return out;
}

void FeedDataStore::QueueReadMark(const QString& key) const {
    FeedDataWriter::Instance().QueueReadMark(path_, key, &FeedDataStore::SaveReadMarks);
}

NewItemsOutcome FeedDataStore::AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey) {
    return AddNewItems(parsed, latestKey, {});
}

NewItemsOutcome FeedDataStore::AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey,
                                           const std::function<bool()>& pause,
                                           const std::function<void(bool)>& savedBehind) {
    // A store that paused saves only over the file it loaded, never over what a deletion
    // or the scheduled check wrote meanwhile: it starts again from the file as it is then,
    // without pauses.
    std::function<bool()> pausing = pause;
    for (;;) {
        bool restart = false;
        NewItemsOutcome out = StoreNewItems(parsed, latestKey, pausing, savedBehind, restart);
        if (!restart) return out;
        pausing = {};
    }
}

NewItemsOutcome FeedDataStore::StoreNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey,
                                             const std::function<bool()>& pause,
                                             const std::function<void(bool)>& savedBehind, bool& restart) {
    restart = false;
    NewItemsOutcome out;
    const auto abandoned = [] {
        NewItemsOutcome none;
        none.Abandoned = true;
        return none;
    };
    // Pauses come only between slices.
    SliceClock clock;
    const auto goOn = [&] { return clock.Step(pause); };
    // The writer saves no read mark meanwhile: the marks pending go into this save.
    FeedDataWriter::Hold hold(path_);
    const FileStamp stamp = FileStamp::Of(path_);
    // Shared with the writer's thread when the save runs behind.
    const auto doc = std::make_shared<FeedDataDocument>();
    FeedDataDocument& d = *doc;
    const FeedDataStatus loaded = LoadForWrite(path_, d, FeedDataDocument::kItemsSeed, true);
    const bool usable = loaded == FeedDataStatus::Ok;
    // The file's newest key as it stands now: whoever stored items since, this check does
    // not store them again. (Kept apart until the store is done: a stopped store leaves
    // the caller's key alone.)
    QString key = d.latest ? d.latest.Text() : QString();
    // The identities of stored items, gathered only when an undated item needs them.
    std::optional<QSet<QString>> stored;
    auto isStored = [&](const FeedItemRecord& item) {
        if (!usable) return false;
        if (!stored) stored = d.Identities();
        return stored->contains(NewItemRule::Identity(item.Id, item.Link, item.Title));
    };
    bool stopped = false;
    out.NewItems = NewItemRule::SelectNewItems(parsed, key, isStored, [&] {
        stopped = !goOn();
        return !stopped;
    });
    if (stopped) return abandoned();
    out.Status = loaded;
    if (!usable) {
        if (!out.NewItems.isEmpty()) {
            out.Stored = false;
            last_ = loaded;
        }
        latestKey = key;
        return out;
    }
    const int held = d.ItemCount();
    out.FileItems = held;
    if (out.NewItems.isEmpty()) {
        latestKey = key;
        return out;
    }
    QList<FeedItemRecord> items;
    items.reserve(out.NewItems.size());
    for (const int i : out.NewItems) items.append(parsed[i]);
    // A store handed to the writer without a pause has its items appended there too.
    Meet meet = Meet::Append;
    if (!savedBehind || clock.Paused()) {
        ApplyNewItems(d, items, Meet::Append, key, {}, goOn, &stopped);
        if (stopped) return abandoned();
        if (clock.Paused() && FileStamp::Of(path_) != stamp) {
            restart = true;
            return {};
        }
        meet = Meet::Appended;
    }
    if (savedBehind) {
        // The document goes to the writer whole; nothing here touches it again.
        out.SavedBehind = hold.SaveBehind(
            [path = path_, doc, items = std::move(items), meet, key](const QStringList& marks) {
                QString raised = key;
                ApplyNewItems(*doc, items, meet, raised, marks);
                return Save(path, *doc) == FeedDataStatus::Ok;
            },
            savedBehind);
        out.FileItems = held + static_cast<int>(out.NewItems.size());
        latestKey = key;
        return out;
    }
    // A store long enough to pause saves away from this thread too, pausing meanwhile.
    hold.SaveAway(
        [&] {
            const QStringList marks = hold.TakeMarks();
            ApplyNewItems(d, items, Meet::Appended, key, marks);
            out.Status = Save(path_, d);
            if (out.Status != FeedDataStatus::Ok) hold.GiveBack(marks);
        },
        pause, clock.Paused());
    last_ = out.Status;
    out.Stored = out.Status == FeedDataStatus::Ok;
    if (out.Stored) {
        out.FileItems = held + static_cast<int>(out.NewItems.size());
        KeepSaved(path_, d);
    }
    latestKey = key;
    return out;
}

bool FeedDataStore::SaveReadMarks(const QString& path, const QStringList& keys) {
    const FileStamp before = FileStamp::Of(path);
    FeedDataWriter::Instance().AwaitSaved(path);
    FeedDataDocument d;
    const FeedDataStatus loaded = d.Load(path);
    // A file that is gone, or holds none of the items, has nothing to mark.
    if (loaded == FeedDataStatus::Missing || loaded == FeedDataStatus::InvalidId) return true;
    if (loaded != FeedDataStatus::Ok) return false;
    if (d.SetReadMarks(keys) == 0) return true;
    if (Save(path, d) != FeedDataStatus::Ok) return false;
    SaveLedger::RecordMarkSave(path, before, FileStamp::Of(path));
    return true;
}
