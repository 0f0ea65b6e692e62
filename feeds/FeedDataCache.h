#pragma once
// The open feed window's Feed Data file, parsed once and kept, so that a click finds its
// item without loading the file again; and what tells whether a file changed since it was
// read: its stamp, and this program's ledger of its own saves.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "core/platform/LockedFile.h"
#include "feeds/FeedDataStore.h"

struct FeedDataDocument;

// What tells whether a file changed between two moments: this process's saves of it,
// and the file as the system sees it (a file replaced, edited or deleted by anyone).
struct FileStamp {
    quint64 saves = 0;
    platform::FileIdentity file;
    bool operator==(const FileStamp&) const = default;

    // The file at path as it is now.
    static FileStamp Of(const QString& path);
    // A file as read (its identity taken from the open file), after that many saves.
    static FileStamp Of(const platform::FileIdentity& identity, quint64 saves);
    // The same file, whatever the program's count of saves.
    bool SameFile(const FileStamp& other) const;
};

// This process's saves of Feed Data files, by path: how many, on any thread, and the last
// saves of read marks alone (the writer's), each as the file's stamp before and after it.
namespace SaveLedger {
// A save of the file begins (counted before it, so that a stamp taken meanwhile is older).
void CountSave(const QString& path);
// How many saves of the file this process began.
quint64 Saves(const QString& path);
// A save of read marks alone took the file from before to after.
void RecordMarkSave(const QString& path, const FileStamp& before, const FileStamp& after);
// Whether the file went from the stamp to now through saves of read marks alone; the
// stamp then becomes now.
bool ChangedByMarksOnly(const QString& path, FileStamp& stamp, const FileStamp& now);
}  // namespace SaveLedger

// Each use of the cache first compares the file with the copy (one look at its size, times
// and identity): a file that anything but this program's read marks changed since is
// loaded again, and so is the file when the item looked for is not in the copy. A change
// that FeedDataStore saves on the window's thread (a check's new items, a deletion) hands
// its document over as the new copy. Used on the window's thread only.
class FeedDataCache {
public:
    FeedDataCache();
    ~FeedDataCache();
    FeedDataCache(const FeedDataCache&) = delete;
    FeedDataCache& operator=(const FeedDataCache&) = delete;

    // The feed whose file is kept; another feed drops the copy.
    void SetFeedID(const QString& feedId);
    const QString& Path() const { return path_; }
    // Every item and the newest key, as FeedDataStore::Read gives them: the file is read
    // anew, and kept. (The copy is kept for the items' texts, not their read state.)
    FeedDataContents Read();
    // What FeedDataStore::GetItemInfo(key) gives, from the copy. The texts of a large
    // item, and a large file that must be loaded again, are read while pause runs
    // (AwayWork).
    ItemLookup Find(const QString& key, const std::function<bool()>& pause = {});
    // Lets the copy go.
    void Drop();

    // Hands the document just saved as the file at path, and the file's stamp then, to the
    // cache that keeps that file, if any, as its copy (FeedDataStore, on the window's
    // thread). The document is left empty.
    static void Keep(const QString& path, FeedDataDocument& saved, const FileStamp& stamp);

private:
    // A parsed Feed Data file and the file's stamp when it was read or saved.
    struct Copy;

    // The copy, loaded again when the file changed (loaded tells).
    std::shared_ptr<Copy> Current(bool* loaded = nullptr, const std::function<bool()>& pause = {});
    // Loads the file as the copy (a large one while pause runs, AwayWork).
    std::shared_ptr<Copy> Load(const std::function<bool()>& pause = {});

    QString path_;
    std::shared_ptr<Copy> copy_;
    // Gone with the cache: what ends after a pause touches the cache only while it lives.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
