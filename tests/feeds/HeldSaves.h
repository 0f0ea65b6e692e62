#pragma once
// Holds every save handed to the Feed Data writer (FeedDataWriter::Hold::SaveBehind) until
// some thread waits for the writer: a test sees what happens while a save is pending, and
// whatever must wait for the save does so (and lets it go).
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>

#include "feeds/FeedDataWriter.h"
#include "tests/support/TestSupport.h"

namespace feed_tests {

class HeldSaves {
public:
    // released runs on the writer's thread once a held save goes on, before it saves.
    explicit HeldSaves(std::function<void(const QString& path)> released = {}) : released_(std::move(released)) {
        previous_ = FeedDataWriter::SetBeforeSave([this](const QString& path) { HoldSave(path); });
    }
    ~HeldSaves() {
        // No save may still run this hook (a flush waits, which lets the held ones go).
        FeedDataWriter::Instance().FlushAll();
        FeedDataWriter::SetBeforeSave(std::move(previous_));
    }
    HeldSaves(const HeldSaves&) = delete;
    HeldSaves& operator=(const HeldSaves&) = delete;

    // The files of the saves held, in the order they came.
    QStringList Held() const {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    // The same, sorted: saves held together are taken up by the writer's threads in any
    // order.
    QStringList HeldSorted() const {
        QStringList files = Held();
        files.sort();
        return files;
    }
    // A save went on because nobody waited for it within the hang guard.
    bool Expired() const {
        const std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    void HoldSave(const QString& path) {
        {
            const std::lock_guard lock(mutex_);
            held_ << path;
        }
        // Until a thread waits for the writer; the bound is only a hang guard.
        if (!FeedDataWriter::Instance().AwaitWaiting(std::chrono::milliseconds(testing_support::kHangGuardMs))) {
            const std::lock_guard lock(mutex_);
            expired_ = true;
        }
        if (released_) released_(path);
    }

    std::function<void(const QString&)> released_;
    FeedDataWriter::BeforeSave previous_;
    mutable std::mutex mutex_;
    QStringList held_;
    bool expired_ = false;
};

}  // namespace feed_tests
