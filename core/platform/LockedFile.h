#pragma once
// A file read, changed and written back whole while no other copy of the program sharing
// its folder does the same: each holds the file's advisory lock (flock) from its read to its
// replace. And a replace that puts the new content in place only while the path still holds
// the file read, so that a change made from outside meanwhile (a sync tool renaming its copy
// over, an editor) is never overwritten: the caller reads again and applies its change to it.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// How long a change waits for another copy of the program to let go of a file; past it the
// change is refused, as a save that failed is. A copy holds a file only for one load, change
// and save (milliseconds; a few seconds for a very large file on a slow, busy disk), so a wait
// this long means the other copy is stopped or hung: the user is told rather than left
// waiting, and a change of a window's file blocks the window no longer than this.
inline constexpr std::chrono::milliseconds kFileLockWait{10000};

// How many times in a row a change is made on a file that another program replaced between
// its read and its replace before the change is given up as a failed save: a file replaced
// that often is rewritten without pause (a sync tool in a loop), and the change would never
// end.
inline constexpr int kChangeTries = 10;

// The wait of a LockedFile made without one: kFileLockWait, unless a test set another so
// that a lock held for good is given up on at once. Returns the previous one.
std::chrono::milliseconds FileLockWait();
std::chrono::milliseconds SetFileLockWait(std::chrono::milliseconds wait = kFileLockWait);

// What a file was when it was read: from fstat of the very file read.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file opened for a change that copies of the program sharing a folder make one at a time.
//
// The lock is the process's, per path: LockedFiles of one path in one process, nested or on
// other threads, share it (the first takes it, the last lets it go) and do not wait for each
// other; keeping two threads of the process off one file is the caller's affair. Another
// process waits. The lock follows the file across this process's replaces: the new file is
// locked before it takes the path, so a copy that waited for the old one finds the new one
// in its place and waits for that. While the file does not exist, its folder is locked.
class LockedFile {
public:
    enum class Result { Ok, Changed, Failed };

    // Waits (at most `wait`) for the lock of the file at path, or of its folder while the
    // file does not exist; then reads the file whole from the same open file and notes its
    // identity. A link is followed as WriteFileAtomically follows it.
    explicit LockedFile(const QString& path, std::chrono::milliseconds wait = FileLockWait());
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // False when the lock was not had in time or the file could not be read; Error() tells
    // why (errno too, right after the constructor). Nothing else works then.
    bool Locked() const;
    QString Error() const;
    // The file existed when read.
    bool Exists() const;
    const QByteArray& Bytes() const;
    const FileIdentity& Identity() const;

    // Reads the file again as it is now, the lock kept (moved to the file now at the path,
    // waiting for it as the constructor does). False, with Error(), when that fails; the
    // lock is then lost.
    bool Reload();

    // Writes the bytes in the file's place, atomically and durably (the new file synced,
    // renamed, the folder synced), only if the path still holds the file read: the new file
    // is swapped in (renameat2 RENAME_EXCHANGE; RENAME_NOREPLACE when the file did not exist)
    // and what it replaced is looked at; when that is not the file read (another file, or the
    // same one with another size or modification time) it is swapped back and the result is
    // Changed: the caller calls Reload, applies its change again and calls Replace again.
    // Where the file system has no such renames, the path is compared just before a plain
    // rename. After Ok, Bytes() and Identity() are the new file's. Failed: the old file stays;
    // Error() and errno tell why, as WriteFileAtomically's do.
    Result Replace(const QByteArray& bytes);

    // After Changed: reads the file again (as Reload) for the caller to make its change on it
    // again. False, with Error(), when that read fails, and when the file was replaced by
    // another program during each of kChangeTries replaces in a row: the change is then
    // given up, said (errno EWOULDBLOCK) as a lock not had in time is.
    bool ReadAgain();

    // For tests: called in every Replace with the file's path, after the new content is
    // written and just before it is put in the file's place. Returns the previous one.
    using BeforeReplace = std::function<void(const QString& path)>;
    static BeforeReplace SetBeforeReplace(BeforeReplace hook);

    struct Shared;

private:
    bool Read();
    bool Fail(int number, const QString& reason);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds wait_;
    bool locked_ = false;
    int changed_ = 0;  // Changed results since the last Ok
    QString error_;
    QByteArray bytes_;
    FileIdentity identity_;
};

}  // namespace platform
