// The scheduler log: its date-time, its entries byte for byte, the clock's two entries,
// the size rule and a log that cannot be written; the log reporter's texts.
#include <QDir>
#include <QLocale>
#include <gtest/gtest.h>

#include "feeds/ScheduleLogReporter.h"
#include "feeds/mScheduler.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/TestSupport.h"

using scheduler_tests::CheckMoment;
using scheduler_tests::FixedLogClock;
using scheduler_tests::kLogFile;
using scheduler_tests::kStamp;
using scheduler_tests::LogLines;
using testing_support::TempProgramFolder;

namespace {

// Changes the process-wide default locale for one scope. LogDateTime takes only the moment, so the
// default locale is the one input through which a test can vary the format; the destructor puts
// the old default back so that later tests aren't affected.
class ScopedLocale {
public:
    // The order matters: the member initialiser copies the current default before the body
    // replaces it. Saving it after setDefault would store the new locale, and the destructor would
    // then restore nothing.
    explicit ScopedLocale(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

// GoogleTest builds a new fixture for each TEST_F, so every test begins with its own folder and
// clock and no log entries carry over from another test.
class ScheduleLogTest : public ::testing::Test {
protected:
    // Returns raw bytes rather than decoded text, so the tests can compare line ends and the UTF-8
    // encoding exactly.
    QByteArray Log() const { return folder.Read(kLogFile); }

    TempProgramFolder folder;
    // Not passed to any call: its mere existence fixes the time that the log reads, which is why
    // the expected texts can use the constant kStamp.
    FixedLogClock clock{CheckMoment()};
};

}  // namespace

TEST(ScheduleLogDateTime, LocaleShortDateAndLongTime) {
    struct Case {
        QLocale locale;
        QDateTime when;
        const char* expected;
    };
    const QDate day(2026, 12, 15);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const Case cases[] = {
        {us, QDateTime(day, QTime(9, 30, 5)), "12/15/2026 9:30:05 AM"},
        {us, QDateTime(day, QTime(21, 5, 0)), "12/15/2026 9:05:00 PM"},
        // Exactly midnight: the date alone. The log counts whole seconds.
        {us, QDateTime(day, QTime(0, 0, 0)), "12/15/2026"},
        {us, QDateTime(day, QTime(0, 0, 0, 400)), "12/15/2026"},
        {us, QDateTime(day, QTime(0, 0, 1)), "12/15/2026 12:00:01 AM"},
        {us, QDateTime(QDate(2027, 1, 5), QTime(12, 0, 0)), "1/5/2027 12:00:00 PM"},
        {QLocale(QLocale::German, QLocale::Germany), QDateTime(day, QTime(9, 30, 5)), "15.12.2026 09:30:05"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QDateTime(day, QTime(21, 5, 0)), "15/12/2026 21:05:00"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the previous default is back before the next case
        // sets its own.
        const ScopedLocale scoped(c.locale);
        EXPECT_EQ(mScheduler::LogDateTime(c.when), QString::fromUtf8(c.expected)) << c.locale.name().toStdString();
    }
}

TEST_F(ScheduleLogTest, EntriesAreWrittenAsTheyStandWithCrLf) {
    mScheduler::WriteScheduleLog(QStringLiteral("ignored"), true, false);
    mScheduler::WriteScheduleLog(QStringLiteral("Checking Café Ünterwegs"), false, false);
    // The start flag wins over the finish flag; the text is ignored by both.
    mScheduler::WriteScheduleLog(QStringLiteral("ignored"), false, true);
    // The text is itself a line end and the writer still adds its own, so this entry comes out as
    // two CRLFs.
    mScheduler::WriteScheduleLog(QStringLiteral("\r\n"), false, false);
    // Three layouts are pinned here. A start entry is 70 equals signs, the heading and three
    // CRLFs; a plain entry is its text and one CRLF; a finish entry is its heading and two CRLFs.
    // The accented letters are spelt as UTF-8 bytes, é as C3 A9 and Ü as C3 9C, so the check
    // doesn't depend on the source file's encoding.
    const QByteArray expected = QByteArray(70, '=') + "\r\nScheduled Check Started (" + kStamp + ")\r\n\r\n\r\n" +
                                "Checking Caf\xc3\xa9 \xc3\x9cnterwegs\r\n" + "Scheduled Check Finished (" + kStamp +
                                ")\r\n\r\n" + "\r\n\r\n";
    EXPECT_EQ(Log(), expected);
    // With both flags set only the start block may be added. Had a finish entry followed it, the
    // log would no longer end with the start heading.
    mScheduler::WriteScheduleLog({}, true, true);
    EXPECT_TRUE(Log().endsWith(QByteArray("Scheduled Check Started (") + kStamp + ")\r\n\r\n\r\n"));
}

TEST_F(ScheduleLogTest, ClockEntries) {
    struct Case {
        int intervalMs;
        const char* minutes;
    };
    // Minutes are the milliseconds divided by 60000, with a fraction only where needed: 90000
    // gives 1.5, while 1800000 gives 30 and not 30.0. The largest case, 600000000, must give 10000
    // without a group separator or exponent.
    const Case cases[] = {{60000, "1"},    {300000, "5"},   {600000, "10"},      {900000, "15"},
                          {1800000, "30"}, {2700000, "45"}, {3600000, "60"},     {10800000, "180"},
                          {90000, "1.5"},  {0, "0"},        {600000000, "10000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(mScheduler::ClockStartedEntry(c.intervalMs),
                  QStringLiteral("\r\n***** Scheduler Timer Started (%1 --- Interval = %2 min) *****")
                      .arg(QString::fromUtf8(kStamp), QString::fromUtf8(c.minutes)))
            << c.intervalMs;
    }
    EXPECT_EQ(mScheduler::ClockStoppedEntry(),
              QStringLiteral("\r\n***** Scheduler Timer Paused/Stopped (%1) *****").arg(QString::fromUtf8(kStamp)));

    // The clock entries only build text; they reach the log as plain entries. Each begins with its
    // own CRLF, which shows up as the empty string before each line in the list below.
    mScheduler::WriteScheduleLog(mScheduler::ClockStartedEntry(1800000), false, false);
    mScheduler::WriteScheduleLog(mScheduler::ClockStoppedEntry(), false, false);
    EXPECT_EQ(
        LogLines(folder),
        (QStringList{"", QStringLiteral("***** Scheduler Timer Started (%1 --- Interval = 30 min) *****").arg(kStamp),
                     "", QStringLiteral("***** Scheduler Timer Paused/Stopped (%1) *****").arg(kStamp)}));
}

TEST_F(ScheduleLogTest, LogOverTheLimitStartsAfresh) {
    // Exactly at the limit the file is appended to.
    folder.Write(kLogFile, QByteArray(mScheduler::kMaxLogBytes, 'a'));
    mScheduler::WriteScheduleLog(QStringLiteral("kept"), false, false);
    // The size is tested before the write, not after it, so this append may leave the file six
    // bytes over the limit.
    EXPECT_EQ(Log(), QByteArray(mScheduler::kMaxLogBytes, 'a') + "kept\r\n");

    // One byte over: deleted before the entry, which starts a new file.
    folder.Write(kLogFile, QByteArray(mScheduler::kMaxLogBytes + 1, 'b'));
    mScheduler::WriteScheduleLog(QStringLiteral("fresh"), false, false);
    EXPECT_EQ(Log(), "fresh\r\n");

    // The limit is checked before every entry, not only at the start of a check.
    folder.Write(kLogFile, QByteArray(mScheduler::kMaxLogBytes - 2, 'c'));
    mScheduler::WriteScheduleLog(QStringLiteral("12345"), false, false);
    // Two bytes under the limit plus the seven bytes of "12345" and its CRLF makes five over.
    EXPECT_EQ(Log().size(), mScheduler::kMaxLogBytes + 5);
    // The file is now over the limit, so this plain entry, with no start flag, replaces it.
    mScheduler::WriteScheduleLog(QStringLiteral("next"), false, false);
    EXPECT_EQ(Log(), "next\r\n");
}

TEST_F(ScheduleLogTest, LogThatCannotBeWrittenLosesTheEntryOnly) {
    // A folder in the log's place cannot be opened as a file.
    ASSERT_TRUE(QDir(folder.Path()).mkpath(kLogFile));
    mScheduler::WriteScheduleLog(QStringLiteral("lost"), false, false);
    mScheduler::WriteScheduleLog({}, true, false);
    // The failed writes must leave the folder in place, and empty too, since the rmdir below
    // succeeds only on an empty folder.
    EXPECT_TRUE(QFileInfo(folder.File(kLogFile)).isDir());

    // Once the log can be written again, entries arrive again.
    ASSERT_TRUE(QDir(folder.Path()).rmdir(kLogFile));
    // A failed write must leave no lasting state behind: the next call works without any reset,
    // and the lost entries are not written later.
    mScheduler::WriteScheduleLog(QStringLiteral("back"), false, false);
    EXPECT_EQ(Log(), "back\r\n");
}

// LogPath takes no argument, so the fixture's folder must already be in effect as the program
// folder when it is called.
TEST_F(ScheduleLogTest, LogIsInTheProgramFolder) { EXPECT_EQ(mScheduler::LogPath(), folder.File(kLogFile)); }

TEST(ScheduleLogReporter, FailuresBecomeTheLogsTexts) {
    struct Case {
        FeedParserKind parser;
        ParseFailure failure;
        const char* entry;
    };
    // The comparison is exact, down to the spacing after the arrow, which differs between the two
    // NotXml texts. EmptyData reads the same for both parsers, while WrongType names the feed type
    // that was expected.
    const Case cases[] = {
        {FeedParserKind::Rss, ParseFailure::EmptyData, "--> Error: Server returned empty data stream!"},
        {FeedParserKind::Atom, ParseFailure::EmptyData, "--> Error: Server returned empty data stream!"},
        {FeedParserKind::Rss, ParseFailure::NotXml, "-->Error: Server returned Feed data in invalid XML format!"},
        {FeedParserKind::Atom, ParseFailure::NotXml, "--> Error: Server returned Feed data in invalid XML format!"},
        {FeedParserKind::Rss, ParseFailure::WrongType,
         "--> Error: Server returned invalid Feed XML! Either Feed Type is not RSS or Feed XML is not well-formed."},
        {FeedParserKind::Atom, ParseFailure::WrongType,
         "--> Error: Server returned invalid Feed XML! Either Feed Type is not ATOM or Feed XML is not well-formed."},
    };
    QStringList written;
    // The reporter hands its texts to this callback, so no log file or fixture is needed. The
    // lambda holds a reference to the list, which therefore has to outlive the reporter.
    ScheduleLogReporter reporter([&](const QString& entry) { written << entry; });
    QStringList expected;
    for (const Case& c : cases) {
        reporter.ReportParseFailure(c.parser, c.failure);
        expected << QString::fromUtf8(c.entry);
    }
    // Comparing whole lists also proves that each report gives exactly one entry, in call order.
    EXPECT_EQ(written, expected);

    // Failures of the Feed Data file: one "--> Error: " entry each, on one line.
    written.clear();
    // The values are listed by hand, so a new enumerator isn't covered until it is added here and
    // the count below is raised.
    for (FeedDataFailure f : {FeedDataFailure::FileMissing, FeedDataFailure::LoadFailed, FeedDataFailure::NoRecords,
                              FeedDataFailure::SaveFailed}) {
        reporter.ReportFeedDataFailure(f);
    }
    for (FeedDataStatus s : {FeedDataStatus::InvalidId, FeedDataStatus::LoadFailed, FeedDataStatus::NoItems,
                             FeedDataStatus::WriteFailed}) {
        reporter.ReportNotStored(s);
    }
    // Four failures and four statuses make eight. This is an ASSERT because the indexed reads
    // further down would be out of range on a shorter list.
    ASSERT_EQ(written.size(), 8);
    for (const QString& entry : written) {
        EXPECT_TRUE(entry.startsWith(QLatin1String("--> Error: "))) << entry.toStdString();
        EXPECT_TRUE(entry.endsWith(QLatin1String("New Items were not saved!"))) << entry.toStdString();
        EXPECT_FALSE(entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')));
    }
    // Entries 0 to 3 come from the first loop, so index 5 is the second status, LoadFailed, and
    // index 6 the third, NoItems. Reordering either loop's list moves these positions.
    EXPECT_EQ(written.at(5), "--> Error: Failed to load the Feed Data file details. New Items were not saved!");
    EXPECT_EQ(written.at(6),
              "--> Error: Application failed to access Records in Feed Data file! New Items were not saved!");
}
