/*
 * Turns feed date texts into day, month, year and time, stores those parts as one text and derives
 * the key that orders items, checking each result against written expectations. The tests are
 * largely tables, so a new case is usually one more row. Text passes between the steps: the Split
 * functions give parts, DateKey joins parts into a key, and KeyValue reads a key as a number.
 * Month names depend on the default QLocale, which is state shared by the whole process, so tests
 * that change it use a guard that restores it. The last tests repeat the splitting through a table
 * of shared texts.
 */
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

#include "core/SharedTypes.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDates.h"

using FeedDates::DateParts;

namespace {

// One row of a splitting table, in UTF-8. Four empty parts mean the text must be refused as a
// whole: one bad part, such as day 32, leaves no part filled. The time keeps the precision of the
// input, so "11:47" stays without seconds, while a date with no time at all gives "00:00:00".
struct DateCase {
    const char* text;
    const char* day;
    const char* month;
    const char* year;
    const char* time;
};

// The input text is added to each check because a row has no other name in the output. The checks
// are EXPECT, not ASSERT, so one wrong part does not hide the other three.
void ExpectParts(const DateParts& p, const DateCase& c) {
    EXPECT_EQ(p.Day, QString::fromUtf8(c.day)) << c.text;
    EXPECT_EQ(p.Month, QString::fromUtf8(c.month)) << c.text;
    EXPECT_EQ(p.Year, QString::fromUtf8(c.year)) << c.text;
    EXPECT_EQ(p.Time, QString::fromUtf8(c.time)) << c.text;
}

// Sets the default locale for one test.
class ScopedLocale {
public:
    // The initializer runs before the body, so the old default is copied before setDefault
    // replaces it.
    explicit ScopedLocale(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    // Also runs when an ASSERT leaves the test early. Without it, later tests in the same process
    // would run under the wrong locale, and those that expect US English texts such as "11:47:06
    // AM" would fail.
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

}  // namespace

// Zones are dropped, not converted: 11:47:06 -0800 stays 11:47:06. The day and month keep their
// spelling ("5", "December"), but a one-digit hour is padded, so 1:47:06 becomes 01:47:06.
// Two-digit years get a century: 26 gives 2026 and 99 gives 1999.
TEST(SplitRssDate, ReadsRfc822DatesProperly) {
    const DateCase cases[] = {
        {"Tue, 15 Dec 2026 11:47:06 GMT", "15", "Dec", "2026", "11:47:06"},
        {"Tue, 15 Dec 2026 11:47:06 +0000", "15", "Dec", "2026", "11:47:06"},
        {"Sat, 5 Dec 2026 08:00:00 +0000", "5", "Dec", "2026", "08:00:00"},
        // No weekday, one-digit hour, two-digit year, numeric zone, no seconds.
        {"15 Dec 2026 11:47:06 GMT", "15", "Dec", "2026", "11:47:06"},
        {"Tue, 15 Dec 2026 1:47:06 GMT", "15", "Dec", "2026", "01:47:06"},
        {"Tue, 15 Dec 26 11:47:06 GMT", "15", "Dec", "2026", "11:47:06"},
        {"Wed, 15 Dec 99 11:47 EST", "15", "Dec", "1999", "11:47"},
        {"Tue, 15 Dec 2026 11:47:06 -0800", "15", "Dec", "2026", "11:47:06"},
        {"Tue, 15 December 2026 11:47:06", "15", "December", "2026", "11:47:06"},
        {"Tue,15 Dec 2026 11:47:06 GMT", "15", "Dec", "2026", "11:47:06"},
        {"  Tue,  15  Dec 2026   11:47:06 GMT ", "15", "Dec", "2026", "11:47:06"},
        {"Tue, 15 Dec 2026", "15", "Dec", "2026", "00:00:00"},
        // An ISO date where an RFC 822 date belongs is still read.
        {"2026-12-15T11:47:06Z", "15", "Dec", "2026", "11:47:06"},
        // Unreadable dates leave all four empty.
        {"", "", "", "", ""},
        {"yesterday", "", "", "", ""},
        {"Tue, 32 Dec 2026 11:47:06 GMT", "", "", "", ""},
        {"Tue, 15 Foo 2026 11:47:06 GMT", "", "", "", ""},
        {"Tue, 15 Dec 2026 25:00:00 GMT", "", "", "", ""},
        {"Tue, 15 Dec 2026 11:47:06:01 GMT", "", "", "", ""},
        // The month may come first.
        {"Dec 15, 2026 11:47:06", "15", "Dec", "2026", "11:47:06"},
    };
    for (const DateCase& c : cases) ExpectParts(FeedDates::SplitRssDate(QString::fromUtf8(c.text)), c);
}

// A 12-hour time comes out on the 24-hour clock: 02:02:33 PM gives 14:02:33 and 12:02:33 AM gives
// 00:02:33, while 13:02:33 PM contradicts itself and is refused. Compact dates need complete digit
// pairs, so the five-digit time 15040 is refused, as is month 13 in 20061302.
TEST(SplitRssDate, ReadsTheOtherFormsFeedsWrite) {
    const DateCase cases[] = {
        // asctime, and the Unix date with its zone before the year.
        {"Sun Jan  4 16:29:06 2004", "4", "Jan", "2004", "16:29:06"},
        {"Sun Jan 4 16:29:06 UTC 2004", "4", "Jan", "2004", "16:29:06"},
        {"Jan 4 16:29:06 2004", "4", "Jan", "2004", "16:29:06"},
        // RFC 850.
        {"Monday, 02-Jan-06 15:04:05 GMT", "02", "Jan", "2006", "15:04:05"},
        {"02-Jan-2006 15:04:05", "02", "Jan", "2006", "15:04:05"},
        // Month first, with a 12-hour clock.
        {"Sat, Dec 16 2023 02:02:33 PM", "16", "Dec", "2023", "14:02:33"},
        {"Sat, Dec 16 2023 12:02:33 AM", "16", "Dec", "2023", "00:02:33"},
        {"Dec 16, 2023 2:02 pm", "16", "Dec", "2023", "14:02"},
        // A 12-hour clock in the day-first form too (the marker is not read as a zone).
        {"Sat, 16 Dec 2023 02:02:33 PM", "16", "Dec", "2023", "14:02:33"},
        {"Sat, 16 Dec 2023 02:02:33 PM +0100", "16", "Dec", "2023", "14:02:33"},
        {"Sat, 16 Dec 2023 13:02:33 PM", "", "", "", ""},
        // Compact ISO 8601.
        {"20060102T150405Z", "02", "Jan", "2006", "15:04:05"},
        {"20060102T150405", "02", "Jan", "2006", "15:04:05"},
        {"20060102T1504+0100", "02", "Jan", "2006", "15:04"},
        {"20060102T150405.250Z", "02", "Jan", "2006", "15:04:05.250"},
        {"20061302T150405Z", "", "", "", ""},
        {"20060102T15040Z", "", "", "", ""},
        {"20060102T150405 PM", "", "", "", ""},
        // Not dates.
        {"Jan 4 2004x", "", "", "", ""},
        {"Sun Jan 4 16:29:06", "", "", "", ""},
        {"Monday, 02-Foo-06 15:04:05 GMT", "", "", "", ""},
    };
    for (const DateCase& c : cases) ExpectParts(FeedDates::SplitRssDate(QString::fromUtf8(c.text)), c);
}

// The month number becomes a name, while the day keeps its two digits ("05"). A bare date means
// midnight, but a "T" with no time after it is refused, and so is a malformed offset such as
// +1a:00.
TEST(SplitAtomDate, ReadsRfc3339Dates) {
    const DateCase cases[] = {
        {"2026-12-15T11:47:06Z", "15", "Dec", "2026", "11:47:06"},
        {"2026-12-15T11:47:06.250Z", "15", "Dec", "2026", "11:47:06.250"},
        // An offset is read like "Z" and dropped.
        {"2026-12-15T11:47:06+01:00", "15", "Dec", "2026", "11:47:06"},
        {"2026-12-15T11:47:06-05:00", "15", "Dec", "2026", "11:47:06"},
        {"2026-01-05T08:00:00Z", "05", "Jan", "2026", "08:00:00"},
        {"2026-12-15t11:47:06z", "15", "Dec", "2026", "11:47:06"},
        {" 2026-12-15T11:47:06Z ", "15", "Dec", "2026", "11:47:06"},
        {"2026-12-15", "15", "Dec", "2026", "00:00:00"},
        {"Tue, 15 Dec 2026 11:47:06 GMT", "15", "Dec", "2026", "11:47:06"},
        {"2026-13-15T11:47:06Z", "", "", "", ""},
        {"2026-12-15T", "", "", "", ""},
        {"2026-12-15T11:47:06+1a:00", "", "", "", ""},
        {"2026-12-15T11:47:06 PM", "", "", "", ""},
        {"2026-12-15 11:47:06+0100", "15", "Dec", "2026", "11:47:06"},
        {"T11:47:06Z", "", "", "", ""},
        {"2026-12T11:47:06Z", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const DateCase& c : cases) ExpectParts(FeedDates::SplitAtomDate(QString::fromUtf8(c.text)), c);
}

// The expected name is asked of QLocale, not written out, so the test does not depend on how Qt's
// locale data spells it. QLocale() is the German locale here because the guard is alive.
TEST(SplitAtomDate, MonthIsTheLocaleAbbreviation) {
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FeedDates::SplitAtomDate(QStringLiteral("2026-12-15T11:47:06Z")).Month,
              QLocale().monthName(12, QLocale::ShortFormat));
}

// The stored form has a month name between the year and the day. Unlike the feed forms, a stored
// date without a time gives an empty time, not midnight.
TEST(SplitIsoDate, CutsStoredDates) {
    struct Case {
        const char* date;
        const char* year;
        const char* month;
        const char* day;
        const char* time;
    };
    const Case cases[] = {
        {"2026-Dec-15T11:47:06", "2026", "Dec", "15", "11:47:06"},
        {"--T", "", "", "", ""},
        {"2026-Dec-5T08:00:00", "2026", "Dec", "5", "08:00:00"},
        // A month name with a "T" in it (Turkish July) does not cut the date short.
        {"2026-Tem-15T11:47:06", "2026", "Tem", "15", "11:47:06"},
        {"2026-Dec-15T11:47:06.250", "2026", "Dec", "15", "11:47:06.250"},
        {"2026-Dec-15", "2026", "Dec", "15", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start as "x", so a part that is left unwritten fails the check. This matters
        // for the rows that expect empty parts: old contents must be cleared.
        QString y = QStringLiteral("x"), m = y, d = y, t = y;
        FeedDates::SplitIsoDate(QString::fromUtf8(c.date), y, m, d, t);
        EXPECT_EQ(y, QString::fromUtf8(c.year)) << c.date;
        EXPECT_EQ(m, QString::fromUtf8(c.month)) << c.date;
        EXPECT_EQ(d, QString::fromUtf8(c.day)) << c.date;
        EXPECT_EQ(t, QString::fromUtf8(c.time)) << c.date;
    }
    // Joining is the reverse of the cut above. Four empty parts give "--T", which the table's
    // second row splits back into four empty parts.
    EXPECT_EQ(FeedDates::JoinIsoDate("2026", "Dec", "15", "11:47:06"), "2026-Dec-15T11:47:06");
    EXPECT_EQ(FeedDates::JoinIsoDate("", "", "", ""), "--T");
}

// A key is year, month, day, hour, minute and second run together as 14 digits, with any fraction
// after a point. Day 5 becomes 05 and 08:00 becomes 080000. If one part is missing or unreadable
// the whole key is empty, so no partial key can be compared with a real one.
TEST(DateKey, IsFixedWidthAndPadded) {
    struct Case {
        const char* year;
        const char* month;
        const char* day;
        const char* time;
        const char* key;
    };
    const Case cases[] = {
        {"2026", "Dec", "15", "11:47:06", "20261215114706"},
        {"2026", "Dec", "5", "08:00:00", "20261205080000"},
        {"2026", "Dec", "05", "08:00", "20261205080000"},
        {"2026", "Dec", "15", " 1:47:06", "20261215014706"},
        {"2026", "december", "15", "11:47:06", "20261215114706"},
        {"26", "Dec", "15", "11:47:06", "20261215114706"},
        {"2026", "Dec", "15", "11:47:06.250", "20261215114706.250"},
        // Keys of older files' stored times with a zone still read.
        {"2026", "Dec", "15", "11:47:06+01:00", "20261215114706"},
        {"", "", "", "", ""},
        {"2026", "Foo", "15", "11:47:06", ""},
        {"2026", "Dec", "15", "", ""},
        {"2026", "Dec", "", "11:47:06", ""},
        {"2026", "Dec", "15", "noon", ""},
        // A year of more digits than a year has is no date (found by fuzzing a Feed Data
        // file); such a run of digits must not be converted at all.
        {"9999999999", "Dec", "05", "08:00:00", ""},
        {"99999999999999999999", "Dec", "05", "08:00:00", ""},
        {"12345", "Dec", "05", "08:00:00", ""},
        {"2026", "Dec", "99999999999", "08:00:00", ""},
        {"2026", "Dec", "05", "99999999999:00:00", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FeedDates::DateKey(c.year, c.month, c.day, c.time), QString::fromUtf8(c.key))
            << c.year << "-" << c.month << "-" << c.day << "T" << c.time;
    }
    // The overload that takes a record must give the same key as the four separate parts.
    FeedItemRecord item;
    item.Day = "15";
    item.Month = "Dec";
    item.Year = "2026";
    item.Time = "11:47:06";
    EXPECT_EQ(FeedDates::DateKey(item), "20261215114706");
    // RSS and ATOM forms of one moment give one key.
    const DateParts atom = FeedDates::SplitAtomDate("2026-12-15T11:47:06Z");
    // The month passed here is the name SplitAtomDate took from the default locale, so this also
    // checks that DateKey reads such a name back to 12.
    EXPECT_EQ(FeedDates::DateKey(atom.Year, atom.Month, atom.Day, atom.Time), "20261215114706");
}

// Padding is what keeps the order. 5 Dec 08:00 gives 20261205080000, above 20261130235959 for 30
// Nov; unpadded it would be 2026125080000, one digit shorter and therefore smaller as a number.
TEST(DateKey, OrdersDatesAsNumbersAndAsText) {
    const QStringList chronological = {
        "Mon, 30 Nov 2026 23:59:59 GMT", "Sat, 5 Dec 2026 08:00:00 GMT",  "Sat, 05 Dec 2026 9:00:00 GMT",
        "Thu, 10 Dec 2026 07:00 GMT",    "Tue, 15 Dec 2026 11:47:06 GMT", "Fri, 1 Jan 2027 00:00:00 GMT",
    };
    QStringList keys;
    for (const QString& date : chronological) {
        const DateParts p = FeedDates::SplitRssDate(date);
        keys << FeedDates::DateKey(p.Year, p.Month, p.Day, p.Time);
    }
    // Comparing neighbours is enough, since "less than" carries along the list. The reads are
    // ASSERTs because comparing values from a failed read would mean nothing.
    for (int i = 1; i < keys.size(); ++i) {
        double a = 0, b = 0;
        ASSERT_TRUE(FeedDates::KeyValue(keys[i - 1], a));
        ASSERT_TRUE(FeedDates::KeyValue(keys[i], b));
        EXPECT_LT(a, b) << keys[i - 1].toStdString() << " < " << keys[i].toStdString();
    }
    // Reversed first so that the sort has work to do. Text order matches number order because the
    // keys have equal width.
    QStringList asText = keys;
    std::reverse(asText.begin(), asText.end());
    asText.sort();
    EXPECT_EQ(asText, keys);
    // 5 Dec is newer than 30 Nov.
    QString latest = keys[0];
    const DateParts fifth = FeedDates::SplitRssDate(chronological[1]);
    FeedItemRecord item;
    item.Day = fifth.Day;
    item.Month = fifth.Month;
    item.Year = fifth.Year;
    item.Time = fifth.Time;
    // The latest key is 20261130235959 and the item's is 20261205080000, so index 0 of the
    // one-item list must be selected.
    EXPECT_EQ(NewItemRule::SelectNewItems({item}, latest, {}), (QList<int>{0}));
}

// RSS dates carry English month names whatever the user's locale, so those must be read beside the
// locale's own. Case and longer forms do not matter ("sept" is 09). An unknown name gives an empty
// text, not a number.
TEST(DateKey, EnglishMonthsWinUnderAnotherLocale) {
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FeedDates::MonthNumber("Dec"), "12");
    EXPECT_EQ(FeedDates::MonthNumber("March"), "03");
    EXPECT_EQ(FeedDates::MonthNumber("sept"), "09");
    // The locale's own names still count.
    EXPECT_EQ(FeedDates::MonthNumber(QLocale().monthName(12, QLocale::ShortFormat)), "12");
    EXPECT_EQ(FeedDates::MonthNumber(QStringLiteral("März")), "03");
    EXPECT_EQ(FeedDates::MonthNumber("Foo"), "");
    EXPECT_EQ(FeedDates::MonthNumber(""), "");
    // An RSS date keeps its month under a German locale.
    const DateParts p = FeedDates::SplitRssDate("Tue, 15 Dec 2026 11:47:06 GMT");
    EXPECT_EQ(FeedDates::DateKey(p.Year, p.Month, p.Day, p.Time), "20261215114706");
}

TEST(KeyValue, NumbersOnly) {
    double v = 0;
    EXPECT_TRUE(FeedDates::KeyValue("20261215114706", v));
    // Fourteen digits lie well below 2^53, so a double holds the key exactly, to the second.
    EXPECT_DOUBLE_EQ(v, 20261215114706.0);
    // Thirteen digits, as the day is unpadded: 2026, 12, 5, 080000.
    EXPECT_TRUE(FeedDates::KeyValue("2026125080000", v));  // a key of an older file
    EXPECT_TRUE(FeedDates::KeyValue("20261215114706.250", v));
    EXPECT_FALSE(FeedDates::KeyValue("", v));
    EXPECT_FALSE(FeedDates::KeyValue("2026Dec15", v));
    EXPECT_FALSE(FeedDates::KeyValue("1e5", v));
    EXPECT_FALSE(FeedDates::KeyValue("inf", v));
}

// Hours and minutes are required and seconds may be missing, so "1:47" passes and "11" does not.
// An AM or PM marker is accepted, but a zone name after the time is not.
TEST(IsValidTime, ReadsTimesOfDay) {
    for (const char* t : {"11:47:06", "1:47", "23:59:59", " 1:47:06", "11:47:06.250", "11:47:06 PM", "00:00"}) {
        EXPECT_TRUE(FeedDates::IsValidTime(t)) << t;
    }
    for (const char* t : {"", " ", "noon", "24:00:00", "11:60", "11", "11:47:06 GMT", "13:00 PM", "1:2:3:4"}) {
        EXPECT_FALSE(FeedDates::IsValidTime(t)) << t;
    }
}

TEST(FormatLongTime, UsesTheLocaleWithoutZoneName) {
    // The tests run under US English.
    EXPECT_EQ(FeedDates::FormatLongTime("11:47:06"), "11:47:06 AM");
    EXPECT_EQ(FeedDates::FormatLongTime("23:05:00"), "11:05:00 PM");
    EXPECT_EQ(FeedDates::FormatLongTime("bad"), "");
    const ScopedLocale british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(FeedDates::FormatLongTime("11:47:06"), "11:47:06");
    // Missing seconds are shown as 00, and the hour is padded as this locale writes it.
    EXPECT_EQ(FeedDates::FormatLongTime("1:47"), "01:47:00");
}

// A parse shares the date texts it has met: the results are the texts the plain reading
// gives, however the shared texts were met before (repeats, texts that replace each
// other in the table, ISO months named by the locale).
TEST(DateTexts, SharedTextsReadLikeFreshOnes) {
    // clang-format off
    QStringList dates = {
        "Tue, 15 Dec 2026 11:47:06 GMT", "Tue, 15 Dec 2026 11:47:06 GMT", "Wed, 16 Dec 26 11:47 EST",
        "2026-12-15T11:47:06.250Z",      "2026-01-05",                    "yesterday",
        "Tue, 15 December 2026",         "Tue, 32 Dec 2026 11:47:06 GMT", "2026-12-15T11:47:06.1234567890123456789012345678901234Z",
    };
    // clang-format on
    // Many texts, some the start of others ("1", "15", "01"), so that the table's slots
    // are taken over again and again.
    for (int d = 1; d <= 31; ++d) {
        // Three dates for each d. For d = 7 they are "7 Jan 2027 7:00:00", "07 Feb 27 7:07" and
        // "2027-01-07T7:17:07.49Z".
        dates << QStringLiteral("%1 Jan 2027 %2:00:00").arg(d).arg(d % 24)
              << QStringLiteral("0%1 Feb 27 %2:0%3").arg(d % 10).arg(d % 10).arg(d % 10)
              << QStringLiteral("2027-01-%1T%2:%3:0%4.%5Z")
                     .arg(d, 2, 10, QLatin1Char('0'))
                     .arg(d % 24)
                     .arg(d + 10)
                     .arg(d % 10)
                     .arg(d * 7);
    }
    for (const char* locale : {"en_US", "de_DE"}) {
        // Set before the table is created, and each locale gets a new table, so no month name met
        // under one locale can turn up under the other.
        const ScopedLocale scoped{QLocale(QString::fromLatin1(locale))};
        FeedDates::DateTexts shared;
        // The second round asks again for texts that the first has already put through the table.
        for (int round = 0; round < 2; ++round) {
            for (const QString& date : dates) {
                // Read without the table, as the reference. One reference serves both functions
                // below, because each of them also reads the other's date form.
                const DateParts expected = FeedDates::SplitRssDate(date);
                for (const DateParts& p : {FeedDates::SplitRssDate(QStringView(date), &shared),
                                           FeedDates::SplitAtomDate(QStringView(date), &shared)}) {
                    EXPECT_EQ(p.Day, expected.Day) << date.toStdString();
                    EXPECT_EQ(p.Month, expected.Month) << date.toStdString();
                    EXPECT_EQ(p.Year, expected.Year) << date.toStdString();
                    EXPECT_EQ(p.Time, expected.Time) << date.toStdString();
                }
            }
        }
    }
}

TEST(DateTexts, GivesBackTheTextAskedFor) {
    FeedDates::DateTexts shared;
    // Thousands of texts in a small table: many meet a slot that holds a longer or
    // shorter text starting the same way.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            const QString text = QString::number(i);
            // ASSERT stops at the first mismatch; otherwise one fault could print thousands of
            // failures.
            ASSERT_EQ(shared.Text(text), text);
            // Asking for "1" straight after "123" catches a lookup that compares only the
            // beginning of a text. Below 10 both calls ask for the same text, which covers an
            // immediate repeat.
            ASSERT_EQ(shared.Text(text.left(1)), text.left(1));
        }
    }
    // QString compares null and empty as equal, so this check accepts either.
    EXPECT_EQ(shared.Text(QStringView()), QString());
    EXPECT_EQ(shared.MonthName(12), QLocale().monthName(12, QLocale::ShortFormat));
}
