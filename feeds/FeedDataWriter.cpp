/*
 * Keeps one entry per path in files_ and moves read marks and handed-over documents through it.
 * QueueReadMark and SaveBehind fill the entry, NextFile picks one that is neither held nor being
 * saved, and Run takes its contents, saves them with mutex_ released and locks again to record the
 * result. An entry is removed once nothing is left in it, so a missing path counts as settled.
 * Threads that need a file's state to change sleep in WaitFor, and Run and the Hold methods wake
 * them through Changed.
 */
#include "feeds/FeedDataWriter.h"

#include <utility>

#include "feeds/AwayWork.h"

namespace {

// Never destroyed: the writer's threads save while the process ends.
std::mutex& HookMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

FeedDataWriter::BeforeSave& Hook() {
    static auto* const hook = new FeedDataWriter::BeforeSave;
    return *hook;
}

}  // namespace

FeedDataWriter& FeedDataWriter::Instance() {
    static FeedDataWriter writer;
    return writer;
}

FeedDataWriter::FeedDataWriter() = default;

FeedDataWriter::~FeedDataWriter() {
    // Comes before stopping_ is set because it clears the failed flags and so gives failed marks
    // one more try. Run alone would pass over them and end.
    FlushAll();
    {
        // Set under the lock so that a thread between its check of stopping_ and its wait cannot
        // miss the wake-up.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

FeedDataWriter::BeforeSave FeedDataWriter::SetBeforeSave(BeforeSave hook) {
    const std::lock_guard lock(HookMutex());
    return std::exchange(Hook(), std::move(hook));
}

template <typename Done>
void FeedDataWriter::WaitFor(std::unique_lock<std::mutex>& lock, Done done) {
    if (done()) return;
    // Counted under the same lock that Changed is called under, so a change cannot slip in between
    // the test and the wait. The wait releases the lock, so iterators into files_ found before it
    // must be looked up again.
    ++waiting_;
    waitingBegan_.notify_all();
    changed_.wait(lock, done);
    --waiting_;
}

void FeedDataWriter::Changed() {
    if (waiting_ > 0) changed_.notify_all();
}

bool FeedDataWriter::AwaitWaiting(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return waitingBegan_.wait_for(lock, bound, [this] { return waiting_ > 0; });
}

void FeedDataWriter::Start() {
    // Called with mutex_ held, so two callers cannot both start threads; the new ones block in Run
    // until the caller lets go.
    if (!threads_.empty()) return;
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Run(); });
}

void FeedDataWriter::QueueReadMark(const QString& path, const QString& key, MarkSave save) {
    {
        const std::lock_guard lock(mutex_);
        File& file = files_[path];
        file.queued.append(key);
        // The latest save replaces the earlier one and is used for all marks then pending.
        file.markSave = std::move(save);
        file.failed = false;
        Start();
    }
    work_.notify_one();
}

QStringList FeedDataWriter::Pending(const QString& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = files_.constFind(path);
    return it == files_.cend() ? QStringList() : it->saving + it->queued;
}

bool FeedDataWriter::Saving(const QString& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = files_.constFind(path);
    return it != files_.cend() && !it->saving.isEmpty() && !it->savingDocument;
}

bool FeedDataWriter::Busy(const File& file) { return !file.saving.isEmpty() || file.savingDocument; }

bool FeedDataWriter::Settled(const File& file) {
    // A held file with queued marks counts as settled: otherwise a flush on the holder's own
    // thread would wait for a hold that cannot end.
    return !Busy(file) && !file.document && (file.queued.isEmpty() || file.failed || file.holds > 0);
}

bool FeedDataWriter::Flush(const QString& path) {
    std::unique_lock lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return true;
    // A file whose save failed is tried once more.
    it->failed = false;
    work_.notify_all();
    WaitFor(lock, [&] {
        const auto f = files_.constFind(path);
        return f == files_.cend() || Settled(*f);
    });
    it = files_.find(path);
    // False also when the marks left over belong to a hold, not just after a failed save.
    return it == files_.end() || it->queued.isEmpty();
}

bool FeedDataWriter::FlushAll() {
    std::unique_lock lock(mutex_);
    for (File& file : files_) file.failed = false;
    work_.notify_all();
    WaitFor(lock, [&] {
        for (const File& file : std::as_const(files_)) {
            if (!Settled(file)) return false;
        }
        return true;
    });
    for (const File& file : std::as_const(files_)) {
        if (!file.queued.isEmpty()) return false;
    }
    return true;
}

void FeedDataWriter::AwaitSaved(const QString& path) {
    std::unique_lock lock(mutex_);
    WaitFor(lock, [&] {
        const auto f = files_.constFind(path);
        return f == files_.cend() || (!f->document && !f->savingDocument);
    });
}

QString FeedDataWriter::NextFile() const {
    for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
        // Skipping busy files is what keeps two threads from writing the same file at once.
        if (Busy(*it) || it->holds > 0) continue;
        // A failed flag stops marks alone, not a document: the document's save then takes those
        // marks along.
        if (it->document || (!it->queued.isEmpty() && !it->failed)) return it.key();
    }
    return {};
}

void FeedDataWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const QString path = NextFile();
        if (path.isEmpty()) {
            // Checked only when no work is found, so a stopping writer first finishes what it can
            // still save.
            if (stopping_) return;
            work_.wait(lock);
            continue;
        }
        File& taken = files_[path];
        const QStringList keys = std::exchange(taken.queued, {});
        taken.saving = keys;
        const std::shared_ptr<Document> document = std::exchange(taken.document, nullptr);
        taken.savingDocument = document != nullptr;
        // Copied, as are the keys, because QueueReadMark may replace it or rehash files_ while the
        // lock is released; the entry is looked up again afterwards for the same reason.
        const MarkSave markSave = taken.markSave;
        lock.unlock();
        bool saved = false;
        if (document) {
            BeforeSave hook;
            {
                // Only the copy is made under the hook's lock, so a hook that blocks does not
                // block SetBeforeSave.
                const std::lock_guard hookLock(HookMutex());
                hook = Hook();
            }
            if (hook) hook(path);
            saved = document->save(keys);
            // Told before the file counts as saved: whoever waited for it finds the result.
            document->done.set_value(saved);
            if (document->saved) document->saved(saved);
        } else {
            saved = markSave && markSave(path, keys);
        }
        lock.lock();
        File& file = files_[path];
        // With "a" and "b" in saving and "c" queued meanwhile, a failure leaves a, b, c. The
        // failed document itself is not kept; its result goes out through the future and the
        // callback.
        if (!saved && !keys.isEmpty()) {
            // Kept, ahead of what came meanwhile; tried again on the next mark or flush.
            file.queued = file.saving + file.queued;
            file.failed = true;
        }
        file.saving.clear();
        if (document) {
            file.savingDocument = false;
            --documents_;
        }
        if (file.queued.isEmpty() && file.holds == 0 && !file.document) files_.remove(path);
        // No notify on work_ is needed for marks that came during the save: this thread asks
        // NextFile again before it sleeps.
        Changed();
    }
}

FeedDataWriter::Hold::Hold(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) return;  // no file, nothing to hold
    FeedDataWriter& writer = Instance();
    std::unique_lock lock(writer.mutex_);
    writer.WaitFor(lock, [&] {
        const File& file = writer.files_[path_];
        // The number of holds is not tested, so a nested hold passes and raises it from 1 to 2.
        return !Busy(file) && !file.document && !file.savingAway;
    });
    ++writer.files_[path_].holds;
}

FeedDataWriter::Hold::~Hold() {
    if (path_.isEmpty()) return;
    FeedDataWriter& writer = Instance();
    bool work = false;
    {
        const std::lock_guard lock(writer.mutex_);
        File& file = writer.files_[path_];
        --file.holds;
        // The writer may take the file's marks (or the holder's save) now.
        work = file.holds == 0 && (file.document || (!file.queued.isEmpty() && !file.failed));
        if (file.holds == 0 && file.queued.isEmpty() && !file.document) writer.files_.remove(path_);
        writer.Changed();
    }
    if (work) writer.work_.notify_one();
}

QStringList FeedDataWriter::Hold::TakeMarks() {
    if (path_.isEmpty()) return {};
    FeedDataWriter& writer = Instance();
    const std::lock_guard lock(writer.mutex_);
    File& file = writer.files_[path_];
    // Cleared so that marks given back later are tried again by the writer when the last hold
    // ends.
    file.failed = false;
    return std::exchange(file.queued, {});
}

void FeedDataWriter::Hold::SaveAway(const std::function<void()>& save, const std::function<bool()>& pause, bool large) {
    if (path_.isEmpty()) {
        save();
        return;
    }
    FeedDataWriter& writer = Instance();
    const auto setSavingAway = [&](bool on) {
        const std::lock_guard lock(writer.mutex_);
        writer.files_[path_].savingAway = on;
        writer.Changed();
    };
    setSavingAway(true);
    // Ended by the save itself: a Hold waiting in one of the pauses goes on once it has.
    AwayWork::Run(
        [&] {
            save();
            setSavingAway(false);
        },
        pause, large);
}

std::shared_future<bool> FeedDataWriter::Hold::SaveBehind(DocumentSave save, std::function<void(bool)> saved) {
    auto document = std::make_shared<Document>();
    std::shared_future<bool> done = document->done.get_future().share();
    FeedDataWriter& writer = Instance();
    bool sole = false;
    if (!path_.isEmpty()) {
        std::unique_lock lock(writer.mutex_);
        // Nested holds make this 2 or more, and the writer could not start before the outer one
        // ended.
        sole = writer.files_[path_].holds == 1;
        if (sole) {
            // With 16 saves outstanding, the next holder waits here until Run ends one and lowers
            // documents_.
            writer.WaitFor(lock, [&] { return writer.documents_ < kMaxDocuments; });
            ++writer.documents_;
            document->save = std::move(save);
            document->saved = std::move(saved);
            // Nobody is notified here: NextFile skips the file while it is held, and the Hold's
            // destructor wakes a thread.
            writer.files_[path_].document = document;
            writer.Start();
        }
    }
    if (!sole) {
        // Another change of the file is under way on this thread: it must find this one
        // saved when it saves.
        const QStringList marks = TakeMarks();
        const bool ok = save(marks);
        if (!ok) GiveBack(marks);
        document->done.set_value(ok);
        if (saved) saved(ok);
    }
    return done;
}

void FeedDataWriter::Hold::GiveBack(const QStringList& keys) {
    if (keys.isEmpty() || path_.isEmpty()) return;
    FeedDataWriter& writer = Instance();
    const std::lock_guard lock(writer.mutex_);
    File& file = writer.files_[path_];
    // Put in front, since marks queued after TakeMarks are newer.
    file.queued = keys + file.queued;
}
