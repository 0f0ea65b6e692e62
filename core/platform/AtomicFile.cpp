#include "core/platform/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// A save's temporary file is ".<name>.tolvane-tmp-" and six letters or digits: hidden, so
// it never shows beside the user's documents, and named so that no other program and no
// person makes such a name; a leftover is known for certain.
constexpr char kTempMark[] = ".tolvane-tmp-";
constexpr qsizetype kRandomLength = 6;
constexpr qsizetype kMaxNameBytes = 255;  // a name's limit on the common file systems
constexpr int kMaxLinks = 128;            // a longer chain of links is taken for a loop
constexpr int kNameAttempts = 100;

bool IsAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The temporary files' names for a file: the leading dot, the file's name, the mark. A
// name too long to carry all that is cut (never inside a character), the same way every
// time.
QString TempPrefix(const QString& fileName) {
    const qsizetype room = kMaxNameBytes - 1 - qsizetype(sizeof kTempMark - 1) - kRandomLength;
    QString stem = fileName;
    while (QFile::encodeName(stem).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
    }
    return QLatin1Char('.') + stem + QLatin1String(kTempMark);
}

bool IsSaveTempName(const QString& prefix, const QString& candidate) {
    if (candidate.size() != prefix.size() + kRandomLength || !candidate.startsWith(prefix)) return false;
    const QStringView random = QStringView(candidate).right(kRandomLength);
    return std::all_of(random.begin(), random.end(), IsAsciiLetterOrDigit);
}

QString NewTempName(const QString& prefix) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = prefix;
    for (qsizetype i = 0; i < kRandomLength; ++i) {
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    }
    return name;
}

// Whether this process holds the lock of the open file now. A save holds the lock of its
// temporary file from before the file has a name until it has taken the target's place or
// is removed, so a temporary file that can be locked is no save's under way. A file system
// without such locks (EINVAL, ENOLCK, EOPNOTSUPP) neither locks it for the save nor for the
// leftover scan: its temporary files are then left alone.
bool TakeLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a temporary file of the folder that no save holds: locked here, and still at its
// name. True when removed.
// A network file system that locks only a file open for writing gets it so opened.
bool RemoveIfUnheld(int folder, const char* name, const struct stat& seen) {
    for (const int mode : {O_RDONLY, O_RDWR}) {
        const int fd = ::openat(folder, name, mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool locked = TakeLock(fd);
        const int number = errno;
        struct stat held {};
        struct stat now {};
        const bool leftover = locked && ::fstat(fd, &held) == 0 && SameFile(held, seen) &&
                              ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, now);
        // Removed while still locked, so that no save can take it meanwhile.
        if (leftover) ::unlinkat(folder, name, 0);
        ::close(fd);
        if (locked || number != EBADF) return leftover;
    }
    return false;
}

// A save killed before its rename leaves its temporary file behind (where the file system
// has no unnamed temporary files, for the whole of the write). The next save of the same
// file removes those of its name that no save holds: a save under way in this process or
// another holds the lock of its own, however long ago it began.
void RemoveStaleSaveFiles(const QString& folder, const QString& prefix) {
    // The folder's entries are read as they stand, and only a name of the prefix is looked
    // at: every save lists its folder, and a folder of Feed Data files holds one per feed.
    DIR* entries = ::opendir(QFile::encodeName(folder).constData());
    if (entries == nullptr) return;
    const QByteArray start = QFile::encodeName(prefix);
    while (const dirent* entry = ::readdir(entries)) {
        if (!QByteArrayView(entry->d_name).startsWith(start)) continue;
        if (!IsSaveTempName(prefix, QFile::decodeName(entry->d_name))) continue;
        struct stat info {};
        if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        RemoveIfUnheld(::dirfd(entries), entry->d_name, info);
    }
    ::closedir(entries);
}

bool Fail(QString* error, const QString& reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

namespace file_replace {

QString Target(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < kMaxLinks && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

QString ErrnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

NewContent::~NewContent() {
    const int saved = errno;  // the caller reports the failure's errno
    // The name goes while the file is still locked: no other save's scan meets it unlocked.
    if (!name_.isEmpty()) ::unlink(name_.constData());
    if (fd_ >= 0) ::close(fd_);
    if (lockKeeper_ >= 0) ::close(lockKeeper_);
    errno = saved;
}

bool NewContent::Close() {
    lockKeeper_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR;
}

int NewContent::TakeHandle() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// An unnamed file in the folder where the file system has them (a killed save then leaves
// nothing; it can be given a name only through /proc), locked before it gets a name;
// otherwise a named one from the start, locked at once. Another save's leftover scan may
// lock and remove a named file before it is locked here: one so lost is made again under
// another name.
bool NewContent::Open(const QString& prefix, mode_t mode) {
    if (::access("/proc/self/fd", F_OK) == 0) {
        fd_ = ::open(QFile::encodeName(folder_).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            TakeLock(fd_);  // no one else can open it yet
            return true;
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(folder_ + QLatin1Char('/') + NewTempName(prefix));
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) return false;
            continue;
        }
        const bool taken = !TakeLock(fd) && errno == EWOULDBLOCK;
        struct stat opened {};
        struct stat named {};
        if (!taken && ::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 && SameFile(opened, named)) {
            fd_ = fd;
            name_ = name;
            return true;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return false;
}

bool NewContent::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// An unnamed file gets its temporary name: a rename needs one.
bool NewContent::GiveName(const QString& prefix) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; name_.isEmpty() && attempt < kNameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(folder_ + QLatin1Char('/') + NewTempName(prefix));
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = name;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return !name_.isEmpty();
}

bool NewContent::Prepare(const QString& target, const QByteArray& bytes, QString* error) {
    const QFileInfo info(target);
    if (info.isDir()) {
        errno = EISDIR;
        return Fail(error, QStringLiteral("Filename refers to a directory"));
    }
    if (info.exists() && !info.isWritable()) {
        errno = EACCES;
        return Fail(error, QStringLiteral("Existing file %1 is not writable").arg(target));
    }
    folder_ = info.absolutePath();
    const QString prefix = TempPrefix(info.fileName());
    RemoveStaleSaveFiles(folder_, prefix);

    struct stat existing {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    // A new file gets the usual rights (less the umask); over an existing one, the
    // temporary file is the owner's alone until it takes the old one's rights (not its
    // owner).
    if (!Open(prefix, exists ? 0600 : 0666)) return Fail(error, ErrnoText(errno));
    if (!Write(bytes)) return Fail(error, ErrnoText(errno));
    if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Fail(error, ErrnoText(errno));
    if (!GiveName(prefix)) return Fail(error, ErrnoText(errno));
    return true;
}

bool SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
    if (!synced) {
        const int number = errno;
        qWarning().noquote() << "The folder" << folder << "could not be synced after a save:" << ErrnoText(number);
        errno = number;
    }
    if (fd >= 0) ::close(fd);
    return synced;
}

}  // namespace file_replace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString target = file_replace::Target(path);
    file_replace::NewContent content;
    if (!content.Prepare(target, bytes, error)) return false;
    // A network file system may report a failed write only at the close.
    if (!content.Close()) return Fail(error, file_replace::ErrnoText(errno));
    if (::rename(content.Name().constData(), QFile::encodeName(target).constData()) != 0)
        return Fail(error, file_replace::ErrnoText(errno));
    content.ForgetName();
    // The rename outlasts a power cut only once the folder is synced. The new file is in
    // place whatever the sync says.
    file_replace::SyncFolder(content.Folder());
    return true;
}

}  // namespace platform
