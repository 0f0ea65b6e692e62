#pragma once
// Whole-file replacement: the new content goes to a temporary file in the same folder,
// which then replaces the old file in one rename, so a crash or a full disk never
// leaves half a file. The new file is synced before the rename and the folder after it,
// so a save that returned is the file after a power cut too.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace platform {

// Writes the bytes; on failure the old file stays as it was, the reason is stored in
// *error when given, and errno holds the failure's number. A link is followed: its target
// gets the new content.
//
// The new content goes to an unnamed file where the file system has them (a killed save
// then leaves nothing), else to ".<name>.tolvane-tmp-" and six random letters or digits
// (".feeds.fdb.tolvane-tmp-pW3uag"; a very long name is cut to make room). A save holds
// the lock (flock) of its temporary file from before the file has a name until the file has
// taken the target's place. Before writing, removes the regular files of exactly that form
// for this file that no save holds: what earlier saves left when they were killed
// half-way, never the file of a save of another copy of the program under way. Nothing else
// is touched ("feeds.fdb.backup" stays).
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace platform

// The steps of a whole-file replacement that WriteFileAtomically and LockedFile::Replace
// share: the file a path names, the new content made ready beside it, and the folder's sync
// after the rename. Not for other callers.
namespace platform::file_replace {

// The file a save replaces: a link is followed, so the link stays and its target gets the
// new content.
QString Target(const QString& path);

QString ErrnoText(int number);

// The new content of a file, written and synced in a temporary file in the target's folder
// and given a temporary name (".<name>.tolvane-tmp-XXXXXX"), ready to be renamed into the
// target's place. Open for reading and writing, and locked (flock) from before it had a
// name, so that no other save takes it for a leftover. The destructor removes the name
// unless told it holds something else now, then closes the file unless the caller took it
// over (TakeHandle), which lets the lock go.
class NewContent {
public:
    NewContent() = default;
    NewContent(const NewContent&) = delete;
    NewContent& operator=(const NewContent&) = delete;
    ~NewContent();

    // Refuses a folder and a file that may not be written; removes what killed saves of the
    // target left; writes the bytes (an existing target's rights copied, not its owner) and
    // syncs them. False with the reason (errno set) when any step fails.
    bool Prepare(const QString& target, const QByteArray& bytes, QString* error);

    int Handle() const { return fd_; }
    const QByteArray& Name() const { return name_; }
    const QString& Folder() const { return folder_; }
    // The name now holds something else (the file took the target's place, or the target's
    // old file came to it): it is no longer removed.
    void ForgetName() { name_.clear(); }
    // Hands the open file over to the caller, who closes it (its lock goes with it).
    int TakeHandle();
    // Closes the file, as a network file system may report a failed write only then; the
    // lock is kept, by a second handle, until the object goes. False, errno set, when the
    // close fails.
    bool Close();

private:
    bool Open(const QString& prefix, mode_t mode);
    bool Write(const QByteArray& bytes);
    bool GiveName(const QString& prefix);

    int fd_ = -1;
    int lockKeeper_ = -1;  // holds the lock after Close
    QByteArray name_;      // empty while unnamed
    QString folder_;
};

// Syncs the folder, so that a rename in it outlasts a power cut. A file system that cannot
// sync a folder (EINVAL, EROFS) is no failure; any other failure is logged and gives false
// (the rename is done all the same, so the caller's save stands).
bool SyncFolder(const QString& folder);

}  // namespace platform::file_replace
