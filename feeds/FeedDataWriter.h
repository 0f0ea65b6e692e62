#pragma once
// The read marks of Feed Data files, saved away from the window's thread. A click queues
// its mark here and goes on at once; one writer thread loads the file as it is at that
// moment, sets "status" to "1" on the items the marks find and saves it atomically, taking
// every mark that came meanwhile into the same save.
//
// Every other change of a Feed Data file (a check's new items, a deletion, the newest key)
// is made on the window's thread by FeedDataStore, under a Hold of the file: the hold waits
// for a save of the writer in progress, keeps the writer off the file until it ends, and
// hands the marks still pending to the holder, who writes them in its own save. So no save
// overwrites another, and a check's new items and a pending mark both reach the file.
//
// A save that fails keeps its marks pending (the store logged why), and the next mark or
// flush of that file tries again. Flush waits until the marks of a file are in it: a feed
// window flushes its file when it closes, and the program flushes every file as it ends.
#include <QHash>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class FeedDataWriter {
public:
    // The one writer of the process; its thread starts with the first mark.
    static FeedDataWriter& Instance();
    // Writes what is pending, then stops the thread.
    ~FeedDataWriter();
    FeedDataWriter(const FeedDataWriter&) = delete;
    FeedDataWriter& operator=(const FeedDataWriter&) = delete;

    // Queues a read mark of the item this row key finds (ItemKey::RowKey) in the Feed
    // Data file at path.
    void QueueReadMark(const QString& path, const QString& key);
    // The keys marked in the file at path and not yet saved (a save in progress
    // included), in the order they came.
    QStringList Pending(const QString& path) const;
    // Whether the writer is saving the file at path now.
    bool Saving(const QString& path) const;

    // Waits until the marks queued for the file are saved, or their save failed again
    // (the store logged why): true when none is left. Marks of a file that a Hold holds
    // are its holder's to save, and are not waited for.
    bool Flush(const QString& path);
    // The same for every file.
    bool FlushAll();

    // A change of the file on the window's thread. Holds may nest on that thread (a
    // deletion in the pause of a check's store).
    class Hold {
    public:
        // Waits for a save of the writer in progress on this file.
        explicit Hold(QString path);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The marks pending for the file, taken out of the queue: the holder writes them
        // into its save. A save that fails gives them back.
        QStringList TakeMarks();
        void GiveBack(const QStringList& keys);
        // The holder's save, run by AwayWork (on a thread of its own while pause runs
        // here, when large): meanwhile another Hold of the file waits for it to end, on
        // this thread too (a deletion in one of the pauses).
        void SaveAway(const std::function<void()>& save, const std::function<bool()>& pause, bool large);

    private:
        QString path_;
    };

private:
    FeedDataWriter();

    struct File {
        QStringList queued;       // waiting for the writer
        QStringList saving;       // taken by the writer, its save in progress
        int holds = 0;            // changes of the window's thread in progress
        bool savingAway = false;  // a holder's save runs on a thread of its own
        bool failed = false;      // the last save failed: tried again on the next mark or flush
    };

    void Run();
    // The path of a file whose marks the writer may save now, or "".
    QString NextFile() const;
    // Nothing of the file is left for the writer to do now.
    static bool Settled(const File& file);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QHash<QString, File> files_;
    std::thread thread_;
    bool stopping_ = false;
};
