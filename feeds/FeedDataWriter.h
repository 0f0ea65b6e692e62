#pragma once
// The read marks of Feed Data files, saved away from the window's thread. A click queues
// its mark here, with the save that writes marks into the file, and goes on at once; one of
// the writer's two threads runs that save on the file as it is at that moment, taking every
// mark that came meanwhile into the same save.
//
// Every other change of a Feed Data file (a check's new items, a deletion, the newest key)
// is made on the window's thread by FeedDataStore, under a Hold of the file: the hold waits
// for a save of the writer in progress, keeps the writer off the file until it ends, and
// hands the marks still pending to the holder, who writes them in its own save. So no save
// overwrites another, and a check's new items and a pending mark both reach the file.
//
// A holder may also hand its finished document to the writer and go on (SaveBehind): the
// scheduled check fetches the next feed while the last one's file is saved. Until that
// save has ended, every Hold of the file, every read of it (AwaitSaved) and every flush
// waits for it, and marks queued meanwhile go into the same save. The writer saves several
// files at once, each file by one thread at a time, in the order its changes came.
//
// A save that fails keeps its marks pending (the store logged why), and the next mark or
// flush of that file tries again. Flush waits until the marks of a file are in it: a feed
// window flushes its file when it closes, and the program flushes every file as it ends.
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FeedDataWriter {
public:
    // The one writer of the process; its threads start with the first mark or save.
    static FeedDataWriter& Instance();
    // Writes what is pending, then stops the threads.
    ~FeedDataWriter();
    FeedDataWriter(const FeedDataWriter&) = delete;
    FeedDataWriter& operator=(const FeedDataWriter&) = delete;

    // The save of read marks (FeedDataStore::SaveReadMarks): writes the marks of these row
    // keys into the file at path; false keeps them pending (the save logged why).
    using MarkSave = std::function<bool(const QString& path, const QStringList& keys)>;

    // Queues a read mark of the item this row key finds (ItemKey::RowKey) in the Feed
    // Data file at path; save writes it, with every mark of the file pending then.
    void QueueReadMark(const QString& path, const QString& key, MarkSave save);
    // The keys marked in the file at path and not yet saved (a save in progress
    // included), in the order they came.
    QStringList Pending(const QString& path) const;
    // Whether the writer is saving read marks alone into the file at path now.
    bool Saving(const QString& path) const;

    // Waits until the marks queued for the file are saved, or their save failed again
    // (the store logged why): true when none is left. Marks of a file that a Hold holds
    // are its holder's to save, and are not waited for.
    bool Flush(const QString& path);
    // The same for every file; saves handed over (SaveBehind) are waited for too.
    bool FlushAll();

    // Waits until no save handed over for the file waits or runs: what a read finds then
    // is the file as its last change left it.
    void AwaitSaved(const QString& path);
    // Waits until some thread waits for the writer (a read, a hold, a flush, a holder
    // waiting for room), at most for bound; false when none came. A test holds a save until
    // someone waits for it.
    bool AwaitWaiting(std::chrono::milliseconds bound);
    // Runs on a writer's thread right before each save handed over, with its path; a test
    // holds a save with it. Returns the one it replaces.
    using BeforeSave = std::function<void(const QString& path)>;
    static BeforeSave SetBeforeSave(BeforeSave hook);

    // The save of a holder's finished document: writes the marks it is given into the
    // document and saves it; true when the file took it.
    using DocumentSave = std::function<bool(const QStringList& marks)>;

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
        // Hands the holder's save to the writer, which runs it once this hold has ended,
        // with the marks pending then; saved runs on the writer's thread right after it,
        // with its result (the future tells it too). The holder goes on at once, unless
        // many saves wait already: then it waits for room. A nested hold (or one without
        // a file) saves here at once, as the holder would.
        std::shared_future<bool> SaveBehind(DocumentSave save, std::function<void(bool)> saved = {});

    private:
        QString path_;
    };

private:
    FeedDataWriter();

    // A holder's save handed over.
    struct Document {
        DocumentSave save;
        std::function<void(bool)> saved;
        std::promise<bool> done;
    };

    struct File {
        QStringList queued;                  // waiting for the writer
        MarkSave markSave;                   // how they are saved
        QStringList saving;                  // taken by the writer, its save in progress
        std::shared_ptr<Document> document;  // a holder's save waiting for the writer
        bool savingDocument = false;         // the writer saves a holder's document now
        int holds = 0;                       // changes of the window's thread in progress
        bool savingAway = false;             // a holder's save runs on a thread of its own
        bool failed = false;                 // the last save failed: tried again on the next mark or flush
    };

    // How many threads save at once, and how many holders' saves may wait at once. More
    // threads made the scheduled check slower, not faster: its saves then compete with its
    // fetches for the machine.
    static constexpr int kThreads = 2;
    static constexpr int kMaxDocuments = 16;

    void Start();
    void Run();
    // The path of a file whose marks or document the writer may save now, or "".
    QString NextFile() const;
    // A writer's thread is at work on the file.
    static bool Busy(const File& file);
    // Nothing of the file is left for the writer to do now.
    static bool Settled(const File& file);
    // Waits on changed_ until done holds, counted as waiting when it does not hold yet.
    template <typename Done>
    void WaitFor(std::unique_lock<std::mutex>& lock, Done done);
    // Wakes whoever waits for a change (under the lock).
    void Changed();

    mutable std::mutex mutex_;
    // The writer's threads wait for work; whoever waits for the writer, for a change.
    // Each is woken only when that may end its wait: a check's walk takes and releases a
    // hold per feed, which must not wake every thread each time.
    std::condition_variable work_;
    std::condition_variable changed_;
    std::condition_variable waitingBegan_;  // a thread began to wait for a change
    QHash<QString, File> files_;
    std::vector<std::thread> threads_;
    int documents_ = 0;  // holders' saves handed over and not yet ended
    int waiting_ = 0;
    bool stopping_ = false;
};
