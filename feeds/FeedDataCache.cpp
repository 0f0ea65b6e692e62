#include "feeds/FeedDataCache.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "feeds/AwayWork.h"
#include "feeds/FeedDataDocument.h"
#include "feeds/FeedDataWriter.h"

namespace {

// Made once and never destroyed: the writer's thread may save while the process ends.
struct Ledger {
    static constexpr qsizetype kMarkSavesKept = 16;
    std::mutex mutex;
    QHash<QString, quint64> counts;
    QHash<QString, QList<std::pair<FileStamp, FileStamp>>> markSaves;
};

Ledger& TheLedger() {
    static Ledger* const ledger = new Ledger;
    return *ledger;
}

}  // namespace

namespace {

FileStamp StampOf(const struct stat& st, quint64 saves) {
    FileStamp s;
    s.saves = saves;
    s.file.exists = true;
    s.file.device = static_cast<quint64>(st.st_dev);
    s.file.inode = static_cast<quint64>(st.st_ino);
    s.file.size = static_cast<qint64>(st.st_size);
    s.file.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.file.changedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

}  // namespace

FileStamp FileStamp::Of(const QString& path) {
    // The count first: a save that ends meanwhile makes the stamp older than the file.
    const quint64 saves = SaveLedger::Saves(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) return StampOf(st, saves);
    FileStamp s;
    s.saves = saves;
    return s;
}

FileStamp FileStamp::Of(const platform::FileIdentity& identity, quint64 saves) { return FileStamp{saves, identity}; }

bool FileStamp::SameFile(const FileStamp& other) const { return file == other.file; }

namespace SaveLedger {

void CountSave(const QString& path) {
    const std::lock_guard lock(TheLedger().mutex);
    ++TheLedger().counts[path];
}

quint64 Saves(const QString& path) {
    const std::lock_guard lock(TheLedger().mutex);
    return TheLedger().counts.value(path);
}

void RecordMarkSave(const QString& path, const FileStamp& before, const FileStamp& after) {
    const std::lock_guard lock(TheLedger().mutex);
    QList<std::pair<FileStamp, FileStamp>>& saves = TheLedger().markSaves[path];
    saves.append({before, after});
    if (saves.size() > Ledger::kMarkSavesKept) saves.removeFirst();
}

bool ChangedByMarksOnly(const QString& path, FileStamp& stamp, const FileStamp& now) {
    const std::lock_guard lock(TheLedger().mutex);
    const QList<std::pair<FileStamp, FileStamp>> saves = TheLedger().markSaves.value(path);
    FileStamp at = stamp;
    for (qsizetype followed = 0; !(at == now); ++followed) {
        const auto next = std::find_if(saves.cbegin(), saves.cend(), [&](const auto& s) { return s.first == at; });
        if (next == saves.cend() || followed >= saves.size()) return false;
        at = next->second;
    }
    stamp = now;
    return true;
}

}  // namespace SaveLedger

namespace {

// A Feed Data file opened for reading, so that its stamp and its content are one file's.
class OpenFile {
public:
    explicit OpenFile(const QString& path) : saves_(SaveLedger::Saves(path)) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) stamp_ = StampOf(st, saves_);
        stamp_.saves = saves_;
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const FileStamp& Stamp() const { return stamp_; }
    // A name that reads this open file ("" when it is not open, or the system has no such
    // names: the path is read).
    QString Name() const {
        if (fd_ < 0 || ::access("/proc/self/fd", F_OK) != 0) return {};
        return QStringLiteral("/proc/self/fd/%1").arg(fd_);
    }

private:
    quint64 saves_;
    int fd_ = -1;
    FileStamp stamp_;
};

}  // namespace

struct FeedDataCache::Copy {
    Copy() = default;
    explicit Copy(FeedDataDocument&& saved) : doc(std::move(saved)) {}

    FileStamp stamp;  // of the very file read
    FeedDataStatus status = FeedDataStatus::Missing;
    bool hasLatest = false;
    QString latestKey;
    FeedDataDocument doc;
};

namespace {

// The caches of the open windows, by the path of their file (the window's thread only).
// Never destroyed: a cache may go after the process's statics.
QMultiHash<QString, FeedDataCache*>& Caches() {
    static auto* const caches = new QMultiHash<QString, FeedDataCache*>;
    return *caches;
}

}  // namespace

FeedDataCache::FeedDataCache() = default;
FeedDataCache::~FeedDataCache() { Caches().remove(path_, this); }

void FeedDataCache::SetFeedID(const QString& feedId) {
    const QString path = FeedDataStore::PathFor(feedId);
    if (path == path_ && copy_) return;
    Caches().remove(path_, this);
    path_ = path;
    if (!path_.isEmpty()) Caches().insert(path_, this);
    copy_.reset();
}

void FeedDataCache::Keep(const QString& path, FeedDataDocument& saved, const FileStamp& stamp) {
    const auto it = Caches().constFind(path);
    if (it == Caches().cend()) return;
    auto copy = std::make_shared<Copy>(std::move(saved));
    copy->stamp = stamp;
    copy->status = copy->doc.items ? FeedDataStatus::Ok : FeedDataStatus::NoItems;
    copy->hasLatest = static_cast<bool>(copy->doc.latest);
    if (copy->hasLatest) copy->latestKey = copy->doc.latest.Text();
    it.value()->copy_ = std::move(copy);
}

void FeedDataCache::Drop() { copy_.reset(); }

std::shared_ptr<FeedDataCache::Copy> FeedDataCache::Current(bool* loaded, const std::function<bool()>& pause) {
    // A save handed to the writer comes first: the file's stamp must tell of it.
    FeedDataWriter::Instance().AwaitSaved(path_);
    // Asked first: a save that ends meanwhile has recorded what it changed.
    const bool marksBeingSaved = FeedDataWriter::Instance().Saving(path_);
    const FileStamp now = FileStamp::Of(path_);
    if (loaded) *loaded = false;
    if (copy_ && SaveLedger::ChangedByMarksOnly(path_, copy_->stamp, now)) return copy_;
    // A save of read marks in progress changes nothing the copy is read for; the copy
    // follows it once it has ended.
    if (copy_ && marksBeingSaved) return copy_;
    if (loaded) *loaded = true;
    return Load(pause);
}

std::shared_ptr<FeedDataCache::Copy> FeedDataCache::Load(const std::function<bool()>& pause) {
    // A large file is parsed away from this thread, into a copy nothing else sees yet. The
    // cache may go in a pause: then nothing of it is touched.
    const std::weak_ptr<char> alive = alive_;
    auto fresh = std::make_shared<Copy>();
    FeedDataWriter::Instance().AwaitSaved(path_);
    // The stamp is the very file's that is read: a file renamed over it meanwhile is the next
    // look's change, never taken for this one.
    const OpenFile file(path_);
    fresh->stamp = file.Stamp();
    AwayWork::Run(
        [fresh, path = path_, from = file.Name()] {
            fresh->status = fresh->doc.ForReading(fresh->doc.Load(path, from), fresh->hasLatest, fresh->latestKey);
        },
        pause, fresh->stamp.file.size > AwayWork::kLargeBytes);
    if (!alive.expired()) copy_ = fresh;
    return fresh;
}

FeedDataContents FeedDataCache::Read() {
    // The read state is the file's as it is now: the copy is kept for the items' texts only.
    const QStringList pending = FeedDataWriter::Instance().Pending(path_);
    const std::shared_ptr<const Copy> copy = Load();
    FeedDataContents out;
    out.Status = copy->status;
    out.HasLatest = copy->hasLatest;
    out.LatestKey = copy->latestKey;
    if (out.Status == FeedDataStatus::Ok) out.Items = copy->doc.Items(pending);
    return out;
}

ItemLookup FeedDataCache::Find(const QString& key, const std::function<bool()>& pause) {
    const std::weak_ptr<char> alive = alive_;
    bool loaded = false;
    const auto lookUp = [&] {
        // A copy of its own: a pause may load the file again, or let the cache go.
        const std::shared_ptr<const Copy> copy = Current(&loaded, pause);
        ItemLookup out;
        out.Status = copy->status;
        out.HasLatest = copy->hasLatest;
        out.LatestKey = copy->latestKey;
        if (out.Status != FeedDataStatus::Ok) return out;
        QString id;
        if (const pugi::xml_node match = copy->doc.Find(key, &id)) {
            out.Found = true;
            // The texts of a large item are read away from this thread (the copy is only
            // read, by either).
            out.Info = AwayWork::Run([copy, match, id] { return FeedDataDocument::InfoOf(match, id); }, pause,
                                     FeedDataDocument::TextBytes(match) > AwayWork::kLargeBytes);
        }
        return out;
    };
    ItemLookup out = lookUp();
    if (out.Found || loaded || alive.expired()) return out;
    // The file decides what it lacks: the copy may be older than an item stored since.
    copy_.reset();
    return lookUp();
}
