#include "feeds/FeedDataStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <optional>
#include <utility>

#include "core/mUtil.h"
#include "core/platform/LockedFile.h"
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

// A Feed Data file held under its lock from its load to its replace, so that no other copy
// of the program saves it meanwhile, and replaced only over the very file it read: when
// another program renamed a file of its own over it since, the replace is undone, and the
// file read again and changed again.
class LockedFeedData {
public:
    explicit LockedFeedData(const QString& path) : path_(path), saves_(SaveLedger::Saves(path)), file_(path) {
        if (!file_.Locked()) WarnFeedData(path_, QStringLiteral("is not saved: ") + file_.Error());
        read_ = FileStamp::Of(file_.Identity(), saves_);
    }

    bool Locked() const { return file_.Locked(); }
    // The file as read, parsed into d.
    FeedDataStatus Parse(FeedDataDocument& d) const {
        return d.Parse(path_, file_.Exists() ? &file_.Bytes() : nullptr);
    }
    // The stamp of the file as read last, and of the file the replace left.
    const FileStamp& Read() const { return read_; }
    FileStamp Saved() const { return FileStamp::Of(file_.Identity(), SaveLedger::Saves(path_)); }

    // Why a change is not saved; none: d is to be saved.
    using Stop = std::optional<FeedDataStatus>;
    // Replaces the file with d; when the file is not the one read, reads it again into d and
    // makes the change again (again), unless the file was replaced during each of
    // platform::kChangeTries replaces in a row. replaced tells whether the file took d (a
    // change that stops saved nothing).
    FeedDataStatus Replace(FeedDataDocument& d, const std::function<Stop(FeedDataDocument&)>& again, bool& replaced) {
        replaced = false;
        for (;;) {
            SaveLedger::CountSave(path_);
            switch (file_.Replace(d.Bytes())) {
            case platform::LockedFile::Result::Ok: replaced = true; return FeedDataStatus::Ok;
            case platform::LockedFile::Result::Failed:
                WarnFeedData(path_, QStringLiteral("cannot be written: ") + file_.Error());
                return FeedDataStatus::WriteFailed;
            case platform::LockedFile::Result::Changed: break;
            }
            saves_ = SaveLedger::Saves(path_);
            if (!file_.ReadAgain()) {
                WarnFeedData(path_, QStringLiteral("is not saved: ") + file_.Error());
                return FeedDataStatus::WriteFailed;
            }
            read_ = FileStamp::Of(file_.Identity(), saves_);
            if (const Stop stop = again(d)) return *stop;
        }
    }

private:
    QString path_;
    quint64 saves_;  // the program's saves of the file when it was read
    platform::LockedFile file_;
    FileStamp read_;
};

// A change of the file on the window's thread (its hold held): under the file's lock, the
// file as read is changed (change: Stop when nothing is to be saved), the read marks
// pending are written in the same save, and the file replaced; a file another program
// replaced meanwhile is read and changed again. The marks stay pending unless the file took
// them. The document saved is kept as the copy of the window that keeps the file.
FeedDataStatus SaveChange(FeedDataWriter::Hold& hold, const QString& path, FeedDataDocument& d,
                          const std::function<LockedFeedData::Stop(FeedDataDocument&, FeedDataStatus)>& change) {
    FeedDataWriter::Instance().AwaitSaved(path);
    if (path.isEmpty()) return *change(d, FeedDataStatus::InvalidId);
    QDir().mkpath(QFileInfo(path).absolutePath());
    LockedFeedData file(path);
    if (!file.Locked()) return FeedDataStatus::WriteFailed;
    if (const LockedFeedData::Stop stop = change(d, file.Parse(d))) return *stop;
    const QStringList marks = hold.TakeMarks();
    d.SetReadMarks(marks);
    bool replaced = false;
    const FeedDataStatus status = file.Replace(
        d,
        [&](FeedDataDocument& again) -> LockedFeedData::Stop {
            if (const LockedFeedData::Stop stop = change(again, file.Parse(again))) return stop;
            again.SetReadMarks(marks);
            return std::nullopt;
        },
        replaced);
    if (!replaced) {
        hold.GiveBack(marks);
        return status;
    }
    FeedDataCache::Keep(path, d, file.Saved());
    return status;
}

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

// The save of a check's document handed to the writer (on its thread): over the very file
// the check read (read), or else the items applied by the rule to the file as it is now,
// loaded again. taken receives how many of them the file took.
FeedDataStatus SaveBehind(const QString& path, FeedDataDocument& doc, const QList<FeedItemRecord>& items, Meet meet,
                          const QString& key, const FileStamp& read, const QStringList& marks, int& taken) {
    taken = 0;
    LockedFeedData file(path);
    if (!file.Locked()) return FeedDataStatus::WriteFailed;
    QString raised = key;
    const auto pickAgain = [&](FeedDataDocument& d) -> LockedFeedData::Stop {
        const FeedDataStatus status = d.ForWrite(file.Parse(d), path, FeedDataDocument::kItemsSeed, true);
        if (status != FeedDataStatus::Ok) return status;
        taken = static_cast<int>(ApplyNewItems(d, items, Meet::PickAgain, raised, marks).size());
        return std::nullopt;
    };
    if (file.Read().SameFile(read)) {
        taken = static_cast<int>(ApplyNewItems(doc, items, meet, raised, marks).size());
    } else if (const LockedFeedData::Stop stop = pickAgain(doc)) {
        return *stop;
    }
    bool replaced = false;
    const FeedDataStatus status = file.Replace(doc, pickAgain, replaced);
    if (!replaced) taken = 0;
    return status;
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
    last_ = SaveChange(hold, path_, d, [&](FeedDataDocument& doc, FeedDataStatus loaded) -> LockedFeedData::Stop {
        const FeedDataStatus status = doc.ForWrite(loaded, path_, FeedDataDocument::kItemsSeed, true);
        if (status != FeedDataStatus::Ok) return status;
        for (const FeedItemRecord& item : items) doc.AppendItem(item);
        if (latestKey) doc.SetLatest(*latestKey);
        return std::nullopt;
    });
    return last_ == FeedDataStatus::Ok;
}

bool FeedDataStore::SaveLatestKey(const QString& latestKey) {
    FeedDataWriter::Hold hold(path_);
    FeedDataDocument d;
    last_ = SaveChange(hold, path_, d, [&](FeedDataDocument& doc, FeedDataStatus loaded) -> LockedFeedData::Stop {
        const FeedDataStatus status = doc.ForWrite(loaded, path_, FeedDataDocument::kDataSeed, false);
        if (status != FeedDataStatus::Ok) return status;
        doc.SetLatest(latestKey);
        return std::nullopt;
    });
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
    FeedDataWriter::Instance().AwaitSaved(path_);
    if (!path_.isEmpty() && !mUtil::FileExists(path_)) {
        out.Status = FeedDataStatus::Missing;
        return out;
    }
    FeedDataDocument d;
    const FeedDataStatus status =
        SaveChange(hold, path_, d, [&](FeedDataDocument& doc, FeedDataStatus loaded) -> LockedFeedData::Stop {
            out = ItemLookup();
            out.Status = doc.ForReading(loaded, out.HasLatest, out.LatestKey);
            if (out.Status != FeedDataStatus::Ok) return out.Status;
            const pugi::xml_node match = doc.Find(key);
            if (!match) return FeedDataStatus::Ok;
            out.Found = true;
            doc.Remove(match);
            return std::nullopt;
        });
    out.Status = status;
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
    FeedDataWriter::Instance().AwaitSaved(path_);
    if (!path_.isEmpty()) QDir().mkpath(QFileInfo(path_).absolutePath());
    // Held to the save: a change that a pause lets in (a deletion, the scheduled check)
    // or another program makes meanwhile is found by the replace, which reads the file again
    // and applies the new items to it by the rule.
    std::optional<LockedFeedData> file;
    if (!path_.isEmpty()) file.emplace(path_);
    if (file && !file->Locked()) {
        out.Stored = false;
        out.Status = last_ = FeedDataStatus::WriteFailed;
        return out;
    }
    // Shared with the writer's thread when the save runs behind.
    const auto doc = std::make_shared<FeedDataDocument>();
    FeedDataDocument& d = *doc;
    const FeedDataStatus loaded =
        d.ForWrite(file ? file->Parse(d) : FeedDataStatus::InvalidId, path_, FeedDataDocument::kItemsSeed, true);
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
        meet = Meet::Appended;
    }
    if (savedBehind) {
        // The document goes to the writer whole; nothing here touches it again. The writer
        // saves it over the file this store read, or applies the items to the file as it
        // is then.
        auto taken = std::make_shared<int>(0);
        out.TakenBehind = taken;
        out.SavedBehind = hold.SaveBehind(
            [path = path_, doc, items = std::move(items), meet, key, read = file->Read(),
             taken](const QStringList& marks) {
                return SaveBehind(path, *doc, items, meet, key, read, marks, *taken) == FeedDataStatus::Ok;
            },
            savedBehind);
        out.FileItems = held + static_cast<int>(out.NewItems.size());
        latestKey = key;
        return out;
    }
    // A store long enough to pause saves away from this thread too, pausing meanwhile.
    QList<int> taken;
    bool replaced = false;
    hold.SaveAway(
        [&] {
            const QStringList marks = hold.TakeMarks();
            taken = ApplyNewItems(d, items, Meet::Appended, key, marks);
            out.Status = file->Replace(
                d,
                [&](FeedDataDocument& again) -> LockedFeedData::Stop {
                    const FeedDataStatus status =
                        again.ForWrite(file->Parse(again), path_, FeedDataDocument::kItemsSeed, true);
                    if (status != FeedDataStatus::Ok) return status;
                    taken = ApplyNewItems(again, items, Meet::PickAgain, key, marks);
                    return std::nullopt;
                },
                replaced);
            if (!replaced) hold.GiveBack(marks);
        },
        pause, clock.Paused());
    last_ = out.Status;
    out.Stored = replaced;
    if (out.Stored) {
        // What the file took: fewer when another program stored some of them meanwhile.
        QList<int> took;
        for (const int i : std::as_const(taken)) took.append(out.NewItems[i]);
        out.NewItems = took;
        out.FileItems = d.ItemCount();
        FeedDataCache::Keep(path_, d, file->Saved());
    }
    latestKey = key;
    return out;
}

bool FeedDataStore::SaveReadMarks(const QString& path, const QStringList& keys) {
    FeedDataWriter::Instance().AwaitSaved(path);
    // A file that is gone has nothing to mark.
    if (path.isEmpty() || !mUtil::FileExists(path)) return true;
    LockedFeedData file(path);
    if (!file.Locked()) return false;
    // The marks of a file as read: false when it does not load; Ok with nothing to save
    // when it is gone, or holds none of the items.
    const auto mark = [&](FeedDataDocument& d) -> LockedFeedData::Stop {
        const FeedDataStatus loaded = file.Parse(d);
        if (loaded == FeedDataStatus::Missing) return FeedDataStatus::Ok;
        if (loaded != FeedDataStatus::Ok) return loaded;
        if (d.SetReadMarks(keys) == 0) return FeedDataStatus::Ok;
        return std::nullopt;
    };
    FeedDataDocument d;
    if (const LockedFeedData::Stop stop = mark(d)) return *stop == FeedDataStatus::Ok;
    bool replaced = false;
    const FeedDataStatus status = file.Replace(d, mark, replaced);
    if (replaced) SaveLedger::RecordMarkSave(path, file.Read(), file.Saved());
    return status == FeedDataStatus::Ok;
}
