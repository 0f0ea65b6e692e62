#include "core/platform/LockedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/platform/AtomicFile.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A waiting copy looks again after a pause that grows to this: a lock is mostly held for
// a few milliseconds, and a poll never spins.
constexpr auto kLongestPause = 4ms;
constexpr auto kFirstPause = 50us;
// A file changed in place while it is read is read again, at most this often.
constexpr int kReadAttempts = 3;

// The lock of a folder, held while a file of it that some LockedFile wants does not exist:
// the process's one for that folder, shared by every such file.
struct FolderLock {
    QString folder;
    std::timed_mutex seeking;  // held while the lock is sought
    int fd = -1;               // the locked folder, once had; closed when the last user goes
    int users = 0;             // under the registry's mutex
};

}  // namespace

// The process's lock of one file, shared by all its LockedFiles.
struct LockedFile::Shared {
    QString path;            // the file itself, a link followed
    QString folder;          // as the folder locks know it
    std::timed_mutex mutex;  // held while the lock moves, the file is read or replaced
    int users = 0;           // under the registry's mutex
    int fd = -1;             // the locked file; -1 while the folder is locked instead
    std::shared_ptr<FolderLock> folderLock;
};

namespace {

std::atomic<std::chrono::milliseconds::rep> g_wait{kFileLockWait.count()};

// Never destroyed: a thread may replace a file while the process ends.
std::mutex& HookMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

LockedFile::BeforeReplace& Hook() {
    static auto* const hook = new LockedFile::BeforeReplace;
    return *hook;
}

void RunBeforeReplace(const QString& path) {
    LockedFile::BeforeReplace hook;
    {
        const std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    if (hook) hook(path);
}

// Made once and never destroyed: a thread may hold a lock while the process ends.
struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<LockedFile::Shared>> files;
    QHash<QString, std::shared_ptr<FolderLock>> folders;
};

Registry& Locks() {
    static Registry* const registry = new Registry;
    return *registry;
}

qint64 Nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = Nanoseconds(st.st_mtim);
    id.changedNs = Nanoseconds(st.st_ctim);
    return id;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file read, still as it was read: the same file, not written since. (A rename changes
// its change time, so that is not compared.)
bool IsTheFileRead(const struct stat& st, const FileIdentity& read) {
    const FileIdentity now = IdentityOf(st);
    return read.exists && now.device == read.device && now.inode == read.inode && now.size == read.size &&
           now.modifiedNs == read.modifiedNs;
}

// Waits for the exclusive lock of the open file until the deadline: looks, then pauses a
// little longer each time.
bool WaitForLock(int fd, Clock::time_point deadline) {
    std::chrono::microseconds pause = kFirstPause;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
    }
}

// A lock that could not be had, in the words of a save that failed.
QString BusyText(const QString& path, std::chrono::milliseconds wait) {
    return QStringLiteral("The file %1 is in use by another program (locked for more than %2 seconds)")
        .arg(path)
        .arg(double(wait.count()) / 1000.0);
}

// The process's entry of a file or folder, made by its first user; one more user of it.
template <typename Entry>
std::shared_ptr<Entry> Join(QHash<QString, std::shared_ptr<Entry>>& entries, const QString& key,
                            const std::function<void(Entry&)>& make) {
    const std::lock_guard guard(Locks().mutex);
    std::shared_ptr<Entry>& entry = entries[key];
    if (!entry) {
        entry = std::make_shared<Entry>();
        make(*entry);
    }
    ++entry->users;
    return entry;
}

std::shared_ptr<FolderLock> JoinFolder(const QString& folder) {
    return Join<FolderLock>(Locks().folders, folder, [&](FolderLock& lock) { lock.folder = folder; });
}

void LeaveFolder(const std::shared_ptr<FolderLock>& lock) {
    int fd = -1;
    {
        Registry& r = Locks();
        const std::lock_guard guard(r.mutex);
        if (--lock->users > 0) return;
        r.folders.remove(lock->folder);
        fd = std::exchange(lock->fd, -1);
    }
    if (fd >= 0) ::close(fd);
}

// The folder's lock, waited for until the deadline; null, with errno, when not had.
std::shared_ptr<FolderLock> TakeFolder(const QString& folder, Clock::time_point deadline) {
    std::shared_ptr<FolderLock> lock = JoinFolder(folder);
    std::unique_lock seeking(lock->seeking, deadline);
    if (!seeking.owns_lock()) {
        LeaveFolder(lock);
        errno = EWOULDBLOCK;
        return nullptr;
    }
    if (lock->fd >= 0) return lock;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int number = errno;
        LeaveFolder(lock);
        errno = number;
        return nullptr;
    }
    if (!WaitForLock(fd, deadline)) {
        const int number = errno;
        ::close(fd);
        // A network file system whose locks need a file open for writing cannot lock a
        // folder: a new file is then kept from overwriting one made meanwhile by its
        // rename alone.
        if (number == EBADF) return lock;
        LeaveFolder(lock);
        errno = number;
        return nullptr;
    }
    lock->fd = fd;
    return lock;
}

// The open file's lock; a network file system that takes an exclusive lock only on a file
// open for writing gets one so opened.
int OpenLocked(const QByteArray& path, Clock::time_point deadline) {
    for (const int mode : {O_RDONLY, O_RDWR}) {
        const int fd = ::open(path.constData(), mode | O_CLOEXEC);
        if (fd < 0) return -1;
        if (WaitForLock(fd, deadline)) return fd;
        const int number = errno;
        ::close(fd);
        errno = number;
        if (number != EBADF) return -1;
    }
    return -1;
}

// Moves the process's lock to what the path holds now: the file there, or the folder while
// there is none. A file locked is checked to be still at the path, since the copy that held
// it may have replaced it meanwhile. False, with errno, when not had by the deadline.
bool HoldWhatIsThere(LockedFile::Shared& s, Clock::time_point deadline) {
    const QByteArray path = QFile::encodeName(s.path);
    for (;;) {
        struct stat there {};
        const bool present = ::stat(path.constData(), &there) == 0;
        if (!present && errno != ENOENT) return false;
        if (present && s.fd >= 0) {
            struct stat held {};
            if (::fstat(s.fd, &held) == 0 && SameFile(held, there)) return true;
        }
        if (!present && s.fd < 0 && s.folderLock) return true;

        if (present) {
            const int fd = OpenLocked(path, deadline);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // gone meanwhile
                return false;
            }
            struct stat locked {};
            struct stat now {};
            if (::fstat(fd, &locked) != 0 || ::stat(path.constData(), &now) != 0 || !SameFile(locked, now)) {
                ::close(fd);  // replaced while waited for: the new one's turn
                continue;
            }
            if (s.fd >= 0) ::close(s.fd);
            s.fd = fd;
            if (s.folderLock) LeaveFolder(std::exchange(s.folderLock, nullptr));
            return true;
        }

        std::shared_ptr<FolderLock> folder = TakeFolder(s.folder, deadline);
        if (!folder) return false;
        if (::stat(path.constData(), &there) == 0) {
            LeaveFolder(folder);  // made meanwhile: that file's turn
            continue;
        }
        if (s.fd >= 0) ::close(std::exchange(s.fd, -1));
        if (s.folderLock) LeaveFolder(s.folderLock);
        s.folderLock = std::move(folder);
        return true;
    }
}

// The whole file, read into one buffer of the size it has (more when it grows meanwhile).
bool ReadAll(int fd, qint64 size, QByteArray& bytes) {
    bytes.resize(qsizetype(size) + 1);  // one more: the end is seen without another buffer
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return true;
}

}  // namespace

std::chrono::milliseconds FileLockWait() { return std::chrono::milliseconds(g_wait.load()); }

std::chrono::milliseconds SetFileLockWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(g_wait.exchange(wait.count()));
}

LockedFile::LockedFile(const QString& path, std::chrono::milliseconds wait) : wait_(wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    const QString target = file_replace::Target(path);
    const QFileInfo info(target);
    // One lock per file, however its folder is spelt.
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = info.absolutePath();
    const QString key = folder + QLatin1Char('/') + info.fileName();
    shared_ = Join<Shared>(Locks().files, key, [&](Shared& shared) {
        shared.path = key;
        shared.folder = folder;
    });
    std::unique_lock hold(shared_->mutex, deadline);
    if (!hold.owns_lock()) {
        Fail(EWOULDBLOCK, BusyText(target, wait));
        return;
    }
    if (!HoldWhatIsThere(*shared_, deadline)) {
        const int number = errno;
        Fail(number, number == EWOULDBLOCK ? BusyText(target, wait) : file_replace::ErrnoText(number));
        return;
    }
    locked_ = Read();
}

LockedFile::~LockedFile() {
    const int saved = errno;  // a caller may report a failed Replace after this
    int fd = -1;
    std::shared_ptr<FolderLock> folder;
    {
        Registry& r = Locks();
        const std::lock_guard guard(r.mutex);
        if (--shared_->users == 0) {
            r.files.remove(shared_->path);
            fd = std::exchange(shared_->fd, -1);
            folder = std::exchange(shared_->folderLock, nullptr);
        }
    }
    if (fd >= 0) ::close(fd);
    if (folder) LeaveFolder(folder);
    errno = saved;
}

bool LockedFile::Locked() const { return locked_; }
QString LockedFile::Error() const { return error_; }
bool LockedFile::Exists() const { return identity_.exists; }
const QByteArray& LockedFile::Bytes() const { return bytes_; }
const FileIdentity& LockedFile::Identity() const { return identity_; }

bool LockedFile::Fail(int number, const QString& reason) {
    locked_ = false;
    error_ = reason;
    errno = number;
    return false;
}

// The file the process holds, whole, and what it was when read. Called with the shared
// mutex held.
bool LockedFile::Read() {
    bytes_.clear();
    identity_ = {};
    const int fd = shared_->fd;
    if (fd < 0) return true;  // no file: the folder is locked
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat before {};
        struct stat after {};
        if (::fstat(fd, &before) != 0 || !ReadAll(fd, before.st_size, bytes_) || ::fstat(fd, &after) != 0) {
            return Fail(errno, file_replace::ErrnoText(errno));
        }
        identity_ = IdentityOf(after);
        if (IdentityOf(before) == identity_) break;  // else written while read: again
    }
    error_.clear();
    return true;
}

bool LockedFile::Reload() {
    const Clock::time_point deadline = Clock::now() + wait_;
    std::unique_lock hold(shared_->mutex, deadline);
    if (!hold.owns_lock()) return Fail(EWOULDBLOCK, BusyText(shared_->path, wait_));
    if (!HoldWhatIsThere(*shared_, deadline)) {
        const int number = errno;
        return Fail(number, number == EWOULDBLOCK ? BusyText(shared_->path, wait_) : file_replace::ErrnoText(number));
    }
    locked_ = Read();
    return locked_;
}

LockedFile::Result LockedFile::Replace(const QByteArray& bytes) {
    if (!locked_) {
        errno = ENOLCK;
        if (error_.isEmpty()) error_ = file_replace::ErrnoText(ENOLCK);
        return Result::Failed;
    }
    std::unique_lock hold(shared_->mutex, wait_);
    if (!hold.owns_lock()) {
        error_ = BusyText(shared_->path, wait_);
        errno = EWOULDBLOCK;
        return Result::Failed;
    }
    const QByteArray target = QFile::encodeName(shared_->path);
    file_replace::NewContent content;
    // The new file is locked before it takes the path (it is from its making on): a copy
    // waiting for the old one then finds it there, locked.
    if (!content.Prepare(shared_->path, bytes, &error_)) return Result::Failed;
    RunBeforeReplace(shared_->path);
    const QByteArray name = content.Name();
    // Over the file read, swapped with it; where there was none, never over one made since.
    const unsigned flags = identity_.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, target.constData(), flags) == 0) {
        if (identity_.exists) {
            // The name now holds what the path held: the file read, or a file put there since.
            struct stat replaced {};
            if (::stat(name.constData(), &replaced) != 0 || !IsTheFileRead(replaced, identity_)) {
                // Swapped back, the name holds the new file again, which goes with it.
                if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0) {
                    // Cannot happen short of a third party at the temporary name; the file put
                    // there since must not be lost.
                    ::rename(name.constData(), target.constData());
                    content.ForgetName();
                }
                ++changed_;
                return Result::Changed;
            }
            ::unlink(name.constData());
        }
        content.ForgetName();
    } else if (errno == (identity_.exists ? ENOENT : EEXIST)) {
        ++changed_;
        return Result::Changed;  // deleted, or made, since
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // Without those renames: a look just before a plain rename.
        struct stat there {};
        const bool present = ::stat(target.constData(), &there) == 0;
        if (present ? !IsTheFileRead(there, identity_) : identity_.exists) {
            ++changed_;
            return Result::Changed;
        }
        if (::rename(name.constData(), target.constData()) != 0) {
            error_ = file_replace::ErrnoText(errno);
            return Result::Failed;
        }
        content.ForgetName();
    } else {
        error_ = file_replace::ErrnoText(errno);
        return Result::Failed;
    }

    // The lock follows the file: the new one is held, the old one let go.
    const int old = std::exchange(shared_->fd, content.TakeHandle());
    if (old >= 0) ::close(old);
    if (shared_->folderLock) LeaveFolder(std::exchange(shared_->folderLock, nullptr));
    file_replace::SyncFolder(content.Folder());
    struct stat now {};
    if (::fstat(shared_->fd, &now) == 0) identity_ = IdentityOf(now);
    bytes_ = bytes;
    error_.clear();
    changed_ = 0;
    return Result::Ok;
}

bool LockedFile::ReadAgain() {
    if (changed_ >= kChangeTries) {
        return Fail(EWOULDBLOCK, QStringLiteral("The file %1 was replaced by another program during each of %2 saves")
                                     .arg(shared_->path)
                                     .arg(kChangeTries));
    }
    return Reload();
}

LockedFile::BeforeReplace LockedFile::SetBeforeReplace(BeforeReplace hook) {
    const std::lock_guard lock(HookMutex());
    return std::exchange(Hook(), std::move(hook));
}

}  // namespace platform
