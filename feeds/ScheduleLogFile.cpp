#include "feeds/ScheduleLogFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The scheduled check's category (mScheduler.cpp).
Q_DECLARE_LOGGING_CATEGORY(lcScheduler)

namespace {

// The last system call's failure in words.
QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

ScheduleLogFile::ScheduleLogFile(qint64 maxBytes) : maxBytes_(maxBytes) {}

ScheduleLogFile::~ScheduleLogFile() { Close(); }

void ScheduleLogFile::KeepOpen(bool keep) {
    keepOpen_ = keep;
    if (!keep) Close();
}

void ScheduleLogFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_.clear();
    device_ = 0;
    inode_ = 0;
}

void ScheduleLogFile::ReportFailure(const QString& path, const QString& what) {
    if (failureReported_) return;
    failureReported_ = true;
    qCWarning(lcScheduler).noquote() << QStringLiteral("The scheduler log %1 %2; its entries are lost until it can "
                                                       "be written again")
                                            .arg(path, what);
}

void ScheduleLogFile::Append(const QString& path, const QByteArray& bytes) {
    // Straight system calls (a look at the file, one write; an open and a close outside a
    // walk) keep a check's entries far below the time of its requests.
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    const bool exists = ::stat(file.constData(), &info) == 0;
    const bool overLimit = exists && S_ISREG(info.st_mode) && info.st_size > maxBytes_;
    if (fd_ >= 0 && (!exists || overLimit || file != file_ || info.st_dev != device_ || info.st_ino != inode_)) {
        Close();
    }
    int fd = fd_;
    if (fd < 0) {
        int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
        if (overLimit && ::unlink(file.constData()) != 0) {
            // A folder that refuses the delete may still let the file be emptied.
            flags = O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC;
        }
        fd = ::open(file.constData(), flags, 0666);
        if (fd < 0) {
            ReportFailure(path, QStringLiteral("cannot be opened (%1)").arg(SystemError()));
            return;
        }
        struct stat opened {};
        if (keepOpen_ && (flags & O_APPEND) != 0 && ::fstat(fd, &opened) == 0) {
            fd_ = fd;
            file_ = file;
            device_ = opened.st_dev;
            inode_ = opened.st_ino;
        }
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    QString error = written < bytes.size() ? SystemError() : QString();
    if (fd == fd_) {
        if (!error.isEmpty()) Close();
    } else if (::close(fd) != 0 && errno != EINTR && error.isEmpty()) {
        // A close cut short by a signal has closed the file all the same.
        error = SystemError();
    }
    if (!error.isEmpty()) {
        ReportFailure(path, QStringLiteral("cannot be written (%1)").arg(error));
        return;
    }
    failureReported_ = false;
}
