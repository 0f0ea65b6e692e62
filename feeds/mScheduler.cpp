#include "feeds/mScheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/platform/AppPath.h"

namespace mScheduler {

bool ScheduleActive = false;

namespace {
constexpr qint64 kMaxLogBytes = 512000;
bool running = false;
}  // namespace

QString LogPath() { return mUtil::AddBackslash(platform::ProgramFolder()) + QStringLiteral("schedule.log"); }

QString LogDateTime(const QDateTime& when) {
    const QLocale locale;
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) return date;
    return date + QLatin1Char(' ') + locale.toString(when.time(), QLocale::LongFormat);
}

void WriteScheduleLog(const QString& text, bool start, bool finish) {
    const QString path = LogPath();
    QString entry;
    if (start) {
        entry = QString(70, QLatin1Char('=')) + QStringLiteral("\r\nScheduled Check Started (") + LogDateTime() +
                QStringLiteral(")\r\n\r\n");
    } else if (finish) {
        entry = QStringLiteral("Scheduled Check Finished (") + LogDateTime() + QStringLiteral(")\r\n");
    } else {
        entry = text;
    }
    const QFileInfo info(path);
    if (info.exists() && info.size() > kMaxLogBytes) QFile::remove(path);
    QFile file(path);
    // A log that cannot be written loses the entry; the check goes on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write((entry + QStringLiteral("\r\n")).toUtf8());
}

bool IsRunning() { return running; }

void ExecuteSchedule() {
    if (running) return;
    running = true;
    WriteScheduleLog({}, true, false);
    mSettings::LoadSchedulerSettings(false, true);
    WriteScheduleLog({}, false, true);
    running = false;
}

}  // namespace mScheduler
