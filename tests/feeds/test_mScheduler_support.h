#pragma once
// Helpers of the scheduled check's tests: a popup that records what the check hands it,
// the scheduler section of "AppCfg.cfg" written by hand, and the log read as lines.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <memory>

#include "core/SharedTypes.h"
#include "core/mSettings.h"
#include "feeds/NotificationPopup.h"
#include "feeds/mScheduler.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

namespace scheduler_tests {

// Every call the check makes, in order, as "Name=value" or "Name(argument)".
class RecordingPopup : public INotificationPopup {
public:
    qint16 TransparencyPercentage() const override { return transparency; }
    void SetTransparencyPercentage(qint16 percent) override {
        transparency = percent;
        calls << QStringLiteral("TransparencyPercentage=%1").arg(percent);
    }
    QString SoundFilePath() const override { return soundFile; }
    void SetSoundFilePath(const QString& path) override {
        soundFile = path;
        calls << QStringLiteral("SoundFilePath=") + path;
    }
    bool PlaySound() const override { return playSound; }
    void SetPlaySound(bool on) override {
        playSound = on;
        calls << QStringLiteral("PlaySound=%1").arg(on);
    }
    bool AutoClose() const override { return autoClose; }
    void SetAutoClose(bool on) override {
        autoClose = on;
        calls << QStringLiteral("AutoClose=%1").arg(on);
    }
    qint32 TimeToLive() const override { return timeToLive; }
    void SetTimeToLive(qint32 milliseconds) override {
        timeToLive = milliseconds;
        calls << QStringLiteral("TimeToLive=%1").arg(milliseconds);
    }
    bool MakeTransparent() const override { return makeTransparent; }
    void SetMakeTransparent(bool on) override {
        makeTransparent = on;
        calls << QStringLiteral("MakeTransparent=%1").arg(on);
    }
    bool CanGainFocus() const override { return canGainFocus; }
    void SetCanGainFocus(bool on) override {
        canGainFocus = on;
        calls << QStringLiteral("CanGainFocus=%1").arg(on);
    }
    void ClearResults() override {
        lines.clear();
        calls << QStringLiteral("ClearResults()");
    }
    void AddResult(const QString& line) override {
        lines << line;
        calls << QStringLiteral("AddResult(%1)").arg(line);
    }
    void Show() override {
        shown = true;
        calls << QStringLiteral("Show()");
    }

    QStringList calls;
    QStringList lines;
    bool shown = false;
    qint16 transparency = 0;
    QString soundFile;
    bool playSound = false;
    bool autoClose = true;
    qint32 timeToLive = 3000;
    bool makeTransparent = false;
    bool canGainFocus = true;
};

// Installs a factory of recording popups for the life of the object.
class PopupRecorder {
public:
    PopupRecorder()
        : previous_(SetNotificationPopupFactory([this] {
              auto popup = std::make_shared<RecordingPopup>();
              popups.append(popup);
              return std::shared_ptr<INotificationPopup>(popup);
          })) {}
    ~PopupRecorder() { SetNotificationPopupFactory(std::move(previous_)); }
    PopupRecorder(const PopupRecorder&) = delete;
    PopupRecorder& operator=(const PopupRecorder&) = delete;

    QList<std::shared_ptr<RecordingPopup>> popups;

private:
    NotificationPopupFactory previous_;
};

// Stamps every entry with one fixed moment for the life of the object.
class FixedLogClock {
public:
    explicit FixedLogClock(const QDateTime& when) : previous_(mScheduler::SetLogClock([when] { return when; })) {}
    ~FixedLogClock() { mScheduler::SetLogClock(std::move(previous_)); }
    FixedLogClock(const FixedLogClock&) = delete;
    FixedLogClock& operator=(const FixedLogClock&) = delete;

private:
    mScheduler::LogClock previous_;
};

// 15 Dec 2026 9:30:05 and how the log writes it under US English.
inline QDateTime CheckMoment() { return QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5)); }
inline const char* kStamp = "12/15/2026 9:30:05 AM";

inline FeedRecord Feed(const QString& id, const QString& url, const QString& caption, int type = kFeedRss) {
    FeedRecord f;
    f.FeedID = id;
    f.FeedURL = url;
    f.FeedCaption = caption;
    f.FeedType = type;
    return f;
}

struct ScheduleConfig {
    QList<FeedRecord> feeds;
    int notify = 1;
    int sound = 0;
    QString soundFile;  // empty: no sfl key
};

// The section "schdl" as the scheduler dialog saves it.
inline QByteArray ScheduleSection(const ScheduleConfig& config) {
    QString text =
        QStringLiteral("[schdl]\r\nena=1\r\nfrq=0\r\nalr=%1\r\nsnd=%2\r\n").arg(config.notify).arg(config.sound);
    if (!config.soundFile.isEmpty()) text += QStringLiteral("sfl=") + config.soundFile + QStringLiteral("\r\n");
    int i = 0;
    for (const FeedRecord& f : config.feeds) {
        const QChar sep(5);
        text += QStringLiteral("s_%1=%2").arg(++i).arg(f.FeedType) + sep + f.FeedID + sep + f.FeedURL + sep +
                f.FeedCaption + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

// The program folder's files, as TempProgramFolder names them.
inline const QString kLogFile = QStringLiteral("program/schedule.log");
inline const QString kConfigFile = QStringLiteral("program/") + QString::fromLatin1(mSettings::kConfigFileName);

inline void WriteSchedule(const testing_support::TempProgramFolder& folder, const ScheduleConfig& config) {
    folder.Write(kConfigFile, ScheduleSection(config));
}
inline void WriteSchedule(const testing_support::TempProgramFolder& folder, const QList<FeedRecord>& feeds) {
    ScheduleConfig config;
    config.feeds = feeds;
    WriteSchedule(folder, config);
}

// The log's lines: split at CR LF, without the empty text after the last one. A log
// that does not end with CR LF gets a last line "<no CR LF at the end>".
inline QStringList LogLines(const testing_support::TempProgramFolder& folder) {
    const QString text = QString::fromUtf8(folder.Read(kLogFile));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty()) lines.removeLast();
    else lines << QStringLiteral("<no CR LF at the end>");
    return lines;
}

}  // namespace scheduler_tests
