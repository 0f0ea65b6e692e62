#pragma once
// Dates of feed items. A date travels through the program as four texts (day, month
// name, year, time) cut from the feed document, and is stored in the Feed Data file as
// "Year-Month-DayTTime". Items are ordered by their date key: a text of digits that
// sorts in date order both as a number and as text.
#include <QString>
#include <QStringView>
#include <array>

struct FeedItemRecord;

namespace FeedDates {

// The four date texts of an item. All four are empty when the document gave no date
// or one that could not be read.
struct DateParts {
    QString Day;
    QString Month;
    QString Year;
    QString Time;
    bool IsEmpty() const { return Day.isEmpty() && Month.isEmpty() && Year.isEmpty() && Time.isEmpty(); }
};

// Keeps one copy of each date text while one feed is read: the items of a feed mostly
// share their day, month and year texts, often their time too, and a shared text costs
// no allocation. Bounded: a text that is not met again is simply replaced. Lives for
// one parse (month names follow the locale of that moment).
class DateTexts {
public:
    QString Text(QStringView text);
    // The locale's abbreviated name of month 1 to 12.
    QString MonthName(int month);
    static QString LocaleMonthName(int month);

private:
    struct Set {
        QString ways[2];
        int recent = 0;
    };
    std::array<Set, 64> sets_;
    std::array<QString, 12> monthNames_;
};

// Reads an RSS date (RFC 822 / RFC 2822: optional weekday, day, month name, two- or
// four-digit year, hh:mm[:ss], optional zone). Day and month are kept as written, the
// year gets four digits, the time is hh:mm:ss (or hh:mm) with a two-digit hour and
// without the zone. A date in ISO 8601 form is read as an ATOM date. Anything else
// gives four empty texts.
DateParts SplitRssDate(const QString& text);
// The same, sharing the texts met before in `shared`.
DateParts SplitRssDate(QStringView text, DateTexts* shared);

// Reads an ATOM date (RFC 3339: yyyy-mm-ddThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm)).
// Year and day as written, the month as the locale's abbreviated month name, the time
// with its fraction but without "Z" or offset. A date without a time gets "00:00:00".
// A date in RFC 822 form is read as an RSS date. Anything else gives four empty texts.
DateParts SplitAtomDate(const QString& text);
DateParts SplitAtomDate(QStringView text, DateTexts* shared);

// Cuts a stored date "Year-Month-DayTTime" into its four texts; "--T" gives four empty
// texts. A text without "T" is all date, with an empty time.
void SplitIsoDate(const QString& sDate, QString& sYear, QString& sMonth, QString& sDay, QString& sTime);

// The stored form of a date: Year-Month-DayTTime ("--T" for an item without a date).
QString JoinIsoDate(const QString& year, const QString& month, const QString& day, const QString& time);

// "01" to "12" for an English month name or abbreviation (feeds write English), else for
// one of the user's locale, else "".
QString MonthNumber(const QString& month);

// The date key: year (four digits), month number (two), day (two), then the time without
// ":" and with a two-digit hour, seconds added when missing ("20261205080000"). A fraction
// of a second stays after a ".". Empty when the four texts do not make a readable date;
// such an item cannot be compared by date.
QString DateKey(const QString& year, const QString& month, const QString& day, const QString& time);
QString DateKey(const FeedItemRecord& item);

// The numeric value of a key, for keys of every age (keys written by older versions had
// an unpadded day and still compare as numbers). False for a key that is not a number.
bool KeyValue(const QString& key, double& value);

// True when the text reads as a time of day (h:mm, h:mm:ss, with a fraction or AM/PM).
bool IsValidTime(const QString& sTime);

// The time in the locale's long time format, without a time-zone name (a feed's time is
// not in the user's zone). Empty when IsValidTime is false.
QString FormatLongTime(const QString& sTime);

}  // namespace FeedDates
