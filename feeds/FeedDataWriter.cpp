#include "feeds/FeedDataWriter.h"

#include <utility>

#include "feeds/AwayWork.h"
#include "feeds/FeedDataStore.h"

FeedDataWriter& FeedDataWriter::Instance() {
    static FeedDataWriter writer;
    return writer;
}

FeedDataWriter::FeedDataWriter() = default;

FeedDataWriter::~FeedDataWriter() {
    FlushAll();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FeedDataWriter::QueueReadMark(const QString& path, const QString& key) {
    {
        const std::lock_guard lock(mutex_);
        File& file = files_[path];
        file.queued.append(key);
        file.failed = false;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

QStringList FeedDataWriter::Pending(const QString& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = files_.constFind(path);
    return it == files_.cend() ? QStringList() : it->saving + it->queued;
}

bool FeedDataWriter::Saving(const QString& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = files_.constFind(path);
    return it != files_.cend() && !it->saving.isEmpty();
}

bool FeedDataWriter::Settled(const File& file) {
    return file.saving.isEmpty() && (file.queued.isEmpty() || file.failed || file.holds > 0);
}

bool FeedDataWriter::Flush(const QString& path) {
    std::unique_lock lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return true;
    // A file whose save failed is tried once more.
    it->failed = false;
    changed_.notify_all();
    changed_.wait(lock, [&] {
        const auto f = files_.constFind(path);
        return f == files_.cend() || Settled(*f);
    });
    it = files_.find(path);
    return it == files_.end() || it->queued.isEmpty();
}

bool FeedDataWriter::FlushAll() {
    std::unique_lock lock(mutex_);
    for (File& file : files_) file.failed = false;
    changed_.notify_all();
    changed_.wait(lock, [&] {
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

QString FeedDataWriter::NextFile() const {
    for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
        if (!it->queued.isEmpty() && it->saving.isEmpty() && it->holds == 0 && !it->failed) return it.key();
    }
    return {};
}

void FeedDataWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const QString path = NextFile();
        if (path.isEmpty()) {
            if (stopping_) return;
            changed_.wait(lock);
            continue;
        }
        QStringList keys = std::exchange(files_[path].queued, {});
        files_[path].saving = keys;
        lock.unlock();
        const bool saved = FeedDataStore::SaveReadMarks(path, keys);
        lock.lock();
        File& file = files_[path];
        if (!saved) {
            // Kept, ahead of what came meanwhile; tried again on the next mark or flush.
            file.queued = file.saving + file.queued;
            file.failed = true;
        }
        file.saving.clear();
        if (file.queued.isEmpty() && file.holds == 0) files_.remove(path);
        changed_.notify_all();
    }
}

FeedDataWriter::Hold::Hold(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) return;  // no file, nothing to hold
    FeedDataWriter& writer = Instance();
    std::unique_lock lock(writer.mutex_);
    writer.changed_.wait(lock, [&] {
        const File& file = writer.files_[path_];
        return file.saving.isEmpty() && !file.savingAway;
    });
    ++writer.files_[path_].holds;
}

FeedDataWriter::Hold::~Hold() {
    if (path_.isEmpty()) return;
    FeedDataWriter& writer = Instance();
    {
        const std::lock_guard lock(writer.mutex_);
        File& file = writer.files_[path_];
        --file.holds;
        if (file.holds == 0 && file.queued.isEmpty()) writer.files_.remove(path_);
    }
    // The writer may take the file's marks now, and a flush may have waited for it.
    writer.changed_.notify_all();
}

QStringList FeedDataWriter::Hold::TakeMarks() {
    if (path_.isEmpty()) return {};
    FeedDataWriter& writer = Instance();
    const std::lock_guard lock(writer.mutex_);
    File& file = writer.files_[path_];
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
        {
            const std::lock_guard lock(writer.mutex_);
            writer.files_[path_].savingAway = on;
        }
        writer.changed_.notify_all();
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

void FeedDataWriter::Hold::GiveBack(const QStringList& keys) {
    if (keys.isEmpty() || path_.isEmpty()) return;
    FeedDataWriter& writer = Instance();
    const std::lock_guard lock(writer.mutex_);
    File& file = writer.files_[path_];
    file.queued = keys + file.queued;
}
