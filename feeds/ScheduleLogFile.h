#pragma once
// The file the scheduled check's log is appended to, one entry at a time.
//
// Outside a walk each entry opens the file, appends and closes it, so the file can be read,
// moved or removed at any time. During a walk (KeepOpen) the file stays open between its
// entries (some seven a feed); each entry still looks at the file by its name, and it is
// opened again when it is gone, replaced or over its limit. A file larger than the limit
// is deleted before the entry, which starts it afresh (emptied instead when the folder
// refuses the delete). A log that cannot be written loses the entry and is reported once,
// until a write succeeds again.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <sys/types.h>

class ScheduleLogFile {
public:
    explicit ScheduleLogFile(qint64 maxBytes);
    ~ScheduleLogFile();
    ScheduleLogFile(const ScheduleLogFile&) = delete;
    ScheduleLogFile& operator=(const ScheduleLogFile&) = delete;

    // Appends one entry's bytes to the file at path.
    void Append(const QString& path, const QByteArray& bytes);
    // Whether the file stays open between entries; false closes it.
    void KeepOpen(bool keep);

private:
    void Close();
    void ReportFailure(const QString& path, const QString& what);

    const qint64 maxBytes_;
    bool keepOpen_ = false;
    // The file kept open: its descriptor, its name and what it was when opened.
    int fd_ = -1;
    QByteArray file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool failureReported_ = false;
};
