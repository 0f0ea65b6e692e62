#pragma once
// Holds every save handed to the Feed Data writer (FeedDataWriter::Hold::SaveBehind) until
// some thread waits for the writer: a test sees what happens while a save is pending, and
// whatever must wait for the save does so (and lets it go).
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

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
        // The writer's thread has no event loop: the wait looks at the writer's count of
        // waiting threads, as WaitUntil looks at its condition. The bound is only a hang guard.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kHangGuardMs);
        while (FeedDataWriter::Instance().Waiting() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                const std::lock_guard lock(mutex_);
                expired_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
