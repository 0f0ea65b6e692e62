#include "core/platform/AtomicFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A save killed before its rename leaves its temporary file behind (where the file system
// has no unnamed temporary files, for the whole of the write). The next save of the same
// file removes those of its name that are older than itself; a newer one may belong to a
// save under way in another process.
void RemoveStaleSaveFiles(const QString& folder, const QString& prefix, const QDateTime& saveStarted) {
    // The folder's entries are read as they stand, and only a name of the prefix is looked
    // at: every save lists its folder, and a folder of Feed Data files holds one per feed.
    DIR* entries = ::opendir(QFile::encodeName(folder).constData());
    if (entries == nullptr) return;
    const QByteArray start = QFile::encodeName(prefix);
    const qint64 startedMs = saveStarted.toMSecsSinceEpoch();
    while (const dirent* entry = ::readdir(entries)) {
        if (!QByteArrayView(entry->d_name).startsWith(start)) continue;
        if (!IsSaveTempName(prefix, QFile::decodeName(entry->d_name))) continue;
        struct stat info {};
        if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const qint64 modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (modifiedMs >= startedMs) continue;
        ::unlinkat(::dirfd(entries), entry->d_name, 0);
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
    if (fd_ >= 0) ::close(fd_);
    if (!name_.isEmpty()) ::unlink(name_.constData());
    errno = saved;
}

int NewContent::TakeHandle() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// An unnamed file in the folder where the file system has them (a killed save then leaves
// nothing; it can be given a name only through /proc); otherwise a named one from the start.
bool NewContent::Open(const QString& prefix, mode_t mode) {
    if (::access("/proc/self/fd", F_OK) == 0) {
        fd_ = ::open(QFile::encodeName(folder_).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) return true;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(folder_ + QLatin1Char('/') + NewTempName(prefix));
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            name_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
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
    const QDateTime saveStarted = QDateTime::currentDateTimeUtc();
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
    RemoveStaleSaveFiles(folder_, prefix, saveStarted);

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
    if (::close(content.TakeHandle()) != 0 && errno != EINTR) return Fail(error, file_replace::ErrnoText(errno));
    if (::rename(content.Name().constData(), QFile::encodeName(target).constData()) != 0)
        return Fail(error, file_replace::ErrnoText(errno));
    content.ForgetName();
    // The rename outlasts a power cut only once the folder is synced. The new file is in
    // place whatever the sync says.
    file_replace::SyncFolder(content.Folder());
    return true;
}

}  // namespace platform
