#include "feeds/FeedDates.h"

#include <QLocale>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/SharedTypes.h"
#include "core/mUtil.h"

namespace FeedDates {
namespace {

// Dates are read by hand rather than with regular expressions: a parse reads one per
// item, and large feeds have thousands of items.

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool AllDigits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Callers bound the run first (at most four digits here): a longer run, as a damaged
// file may hold, would not fit.
int ToInt(QStringView digits) {
    Q_ASSERT(digits.size() <= 9);
    int v = 0;
    for (QChar c : digits) v = v * 10 + (c.unicode() - '0');
    return v;
}

QStringView Trimmed(QStringView s) {
    while (!s.isEmpty() && IsBlank(s.front())) s = s.mid(1);
    while (!s.isEmpty() && IsBlank(s.back())) s.chop(1);
    return s;
}

QString Pad2(int value) {
    const QChar digits[2] = {QChar(u'0' + value / 10 % 10), QChar(u'0' + value % 10)};
    return QString(digits, 2);
}

void AppendPad2(QChar*& out, int value) {
    *out++ = QChar(u'0' + value / 10 % 10);
    *out++ = QChar(u'0' + value % 10);
}

bool ValidYear(QStringView year) { return AllDigits(year) && year.size() >= 2 && year.size() <= 4; }

// Two-digit years as RFC 2822 reads them: 00-49 are 2000-2049, 50-99 are 1950-1999;
// three-digit years count from 1900. Anything else is no year.
QString FourDigitYear(QStringView year) {
    if (!ValidYear(year)) return {};
    if (year.size() == 4) return year.toString();
    const int y = ToInt(year);
    return QString::number(year.size() == 2 ? (y < 50 ? 2000 + y : 1900 + y) : 1900 + y);
}

bool ValidDay(QStringView day) {
    if (!AllDigits(day) || day.size() > 2) return false;
    const int d = ToInt(day);
    return d >= 1 && d <= 31;
}

// A time of day split into its numbers. The fraction keeps its digits as written.
struct TimeParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool hasSeconds = false;
    QStringView fraction;  // digits after the ".", may be empty
};

// Reads "h:mm", "h:mm:ss", "h:mm:ss.fff", with an optional AM/PM marker, blanks around.
// With allowTrailingZone, a "Z" or a numeric offset after the time is accepted and
// dropped.
bool ReadTime(QStringView text, TimeParts& out, bool allowTrailingZone) {
    QStringView s = Trimmed(text);
    qsizetype i = 0;
    auto number = [&](int maxDigits, int& value) {
        const qsizetype start = i;
        while (i < s.size() && IsDigit(s[i]) && i - start < maxDigits) ++i;
        if (i == start) return false;
        value = ToInt(s.mid(start, i - start));
        return true;
    };
    auto colon = [&] {
        if (i < s.size() && s[i] == QLatin1Char(':')) {
            ++i;
            return true;
        }
        return false;
    };
    out = TimeParts{};
    if (!number(2, out.hour) || !colon() || !number(2, out.minute)) return false;
    if (colon()) {
        if (!number(2, out.second)) return false;
        out.hasSeconds = true;
        if (i < s.size() && s[i] == QLatin1Char('.')) {
            const qsizetype start = ++i;
            while (i < s.size() && IsDigit(s[i])) ++i;
            if (i == start) return false;
            out.fraction = s.mid(start, i - start);
        }
    }
    QStringView rest = Trimmed(s.mid(i));
    if (rest.size() >= 2 && (rest[1] == QLatin1Char('M') || rest[1] == QLatin1Char('m')) &&
        (rest[0].toUpper() == QLatin1Char('A') || rest[0].toUpper() == QLatin1Char('P')) &&
        (rest.size() == 2 || !rest[2].isLetter())) {
        if (out.hour < 1 || out.hour > 12) return false;
        const bool pm = rest[0].toUpper() == QLatin1Char('P');
        if (!pm && out.hour == 12) out.hour = 0;
        if (pm && out.hour != 12) out.hour += 12;
        rest = Trimmed(rest.mid(2));
    }
    if (!rest.isEmpty()) {
        if (!allowTrailingZone) return false;
        if (rest.size() == 1 && (rest[0] == QLatin1Char('Z') || rest[0] == QLatin1Char('z'))) {
            rest = {};
        } else if (rest[0] == QLatin1Char('+') || rest[0] == QLatin1Char('-')) {
            // +hh:mm, +hhmm or +hh
            const QStringView z = rest.mid(1);
            const bool offset =
                (z.size() == 5 && z[2] == QLatin1Char(':') && AllDigits(z.left(2)) && AllDigits(z.mid(3))) ||
                ((z.size() == 4 || z.size() == 2) && AllDigits(z));
            if (!offset) return false;
        } else {
            return false;
        }
    }
    // 60 allows a leap second.
    return out.hour <= 23 && out.minute <= 59 && out.second <= 60;
}

void WriteTime(QChar*& out, const TimeParts& t, bool withSeconds) {
    AppendPad2(out, t.hour);
    *out++ = QLatin1Char(':');
    AppendPad2(out, t.minute);
    if (withSeconds) {
        *out++ = QLatin1Char(':');
        AppendPad2(out, t.second);
        if (!t.fraction.isEmpty()) {
            *out++ = QLatin1Char('.');
            for (QChar c : t.fraction) *out++ = c;
        }
    }
}

QString TimeText(const TimeParts& t, bool withSeconds) {
    const bool fraction = withSeconds && !t.fraction.isEmpty();
    QString s(8 + (fraction ? 1 + t.fraction.size() : 0), Qt::Uninitialized);
    QChar* out = s.data();
    WriteTime(out, t, withSeconds);
    s.truncate(out - s.constData());
    return s;
}

// 1 to 12 for an English month name or abbreviation ("Sept" too), else 0.
// The first three letters of a word in lower case, packed in one number (0 when they
// are not ASCII), so that names are compared with one comparison each.
std::uint32_t Key3(QStringView word) {
    std::uint32_t key = 0;
    for (int k = 0; k < 3; ++k) {
        const char16_t u = word[k].unicode();
        if (u >= 128) return 0;
        key = key << 8 | static_cast<std::uint32_t>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    }
    return key;
}

constexpr std::uint32_t Key3(const char* s) {
    return static_cast<std::uint32_t>(s[0]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 |
           static_cast<std::uint32_t>(s[2]);
}

int EnglishMonth(QStringView month) {
    static const char* const kEnglish[12] = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};
    static constexpr std::uint32_t kKeys[12] = {Key3("jan"), Key3("feb"), Key3("mar"), Key3("apr"),
                                                Key3("may"), Key3("jun"), Key3("jul"), Key3("aug"),
                                                Key3("sep"), Key3("oct"), Key3("nov"), Key3("dec")};
    const QStringView m = Trimmed(month);
    if (m.size() < 3) return 0;
    const std::uint32_t key = Key3(m);
    for (int i = 0; i < 12; ++i) {
        if (key != kKeys[i]) continue;
        if (m.size() == 3) return i + 1;
        const QLatin1String name(kEnglish[i]);
        if (m.compare(name, Qt::CaseInsensitive) == 0 ||
            (i == 8 && m.compare(QLatin1String("sept"), Qt::CaseInsensitive) == 0)) {
            return i + 1;
        }
        return 0;
    }
    return 0;
}

// An English weekday name or abbreviation ("Tue", "Tues", "Tuesday"): the first three
// letters decide.
bool EnglishWeekday(QStringView word) {
    static constexpr std::uint32_t kKeys[7] = {Key3("mon"), Key3("tue"), Key3("wed"), Key3("thu"),
                                               Key3("fri"), Key3("sat"), Key3("sun")};
    if (word.size() < 3) return false;
    const std::uint32_t key = Key3(word);
    for (const std::uint32_t day : kKeys) {
        if (key == day) return true;
    }
    return false;
}

// The position of the first "-" in the text, or -1.
qsizetype DashAt(QStringView text, qsizetype from = 0) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('-')) return i;
    }
    return -1;
}

bool KnownMonth(QStringView month) {
    return EnglishMonth(month) != 0 || !mUtil::GetMonthNumber(month.toString()).isEmpty();
}

// A date as read: views into the text and numbers. The four texts are made from it
// last, so that a parse can share the ones that repeat.
struct DateFields {
    QStringView day;    // as written
    QStringView month;  // RFC 822: the name as written
    int isoMonth = 0;   // ISO: the number, named in the locale's words
    QStringView year;   // as written; two and three digits get their century
    TimeParts time;
    bool withSeconds = true;

    // A date read with its month as written (isoMonth 0) or as a number.
    bool Set(QStringView y, QStringView m, int mNumber, QStringView d, const TimeParts& t) {
        year = y;
        month = m;
        isoMonth = mNumber;
        day = d;
        time = t;
        withSeconds = t.hasSeconds;
        return true;
    }
};

// An ISO time has no AM/PM: no letter but the "Z" of its zone.
bool OnlyZoneLetters(QStringView time) {
    for (QChar c : time) {
        if (c.isLetter() && c != QLatin1Char('Z') && c != QLatin1Char('z')) return false;
    }
    return true;
}

// yyyy-mm-dd, optionally followed by "T" (or a blank) and a time with its zone.
bool ParseIso(QStringView text, DateFields& out) {
    const QStringView s = Trimmed(text);
    if (s.size() < 8 || !AllDigits(s.left(4)) || s[4] != QLatin1Char('-')) return false;
    qsizetype i = 5;
    const qsizetype monthStart = i;
    while (i < s.size() && IsDigit(s[i]) && i - monthStart < 2) ++i;
    const QStringView month = s.mid(monthStart, i - monthStart);
    if (month.isEmpty() || i >= s.size() || s[i] != QLatin1Char('-')) return false;
    const qsizetype dayStart = ++i;
    while (i < s.size() && IsDigit(s[i]) && i - dayStart < 2) ++i;
    const QStringView day = s.mid(dayStart, i - dayStart);
    const int m = ToInt(month);
    if (m < 1 || m > 12 || !ValidDay(day)) return false;
    TimeParts t;
    if (i < s.size()) {
        const QChar sep = s[i];
        if (sep != QLatin1Char('T') && sep != QLatin1Char('t') && sep != QLatin1Char(' ')) return false;
        if (!ReadTime(s.mid(i + 1), t, true) || !OnlyZoneLetters(s.mid(i + 1))) return false;
    } else {
        t.hasSeconds = true;  // a date alone stands for its midnight
    }
    return out.Set(s.left(4), {}, m, day, t);
}

// yyyymmddThhmm[ss][.fraction][zone], the compact form of ISO 8601.
bool ParseCompactIso(QStringView text, DateFields& out) {
    const QStringView s = Trimmed(text);
    if (s.size() < 13 || !AllDigits(s.left(8)) || (s[8] != QLatin1Char('T') && s[8] != QLatin1Char('t'))) return false;
    const int m = ToInt(s.mid(4, 2));
    const QStringView day = s.mid(6, 2);
    if (m < 1 || m > 12 || !ValidDay(day)) return false;
    // The time with its colons put back, so that it reads like any other: "hh:mm[:ss]".
    const QStringView clock = s.mid(9);
    qsizetype digits = 0;
    while (digits < clock.size() && IsDigit(clock[digits])) ++digits;
    if (digits != 4 && digits != 6) return false;
    char16_t buffer[64];
    const QStringView rest = clock.mid(digits);
    if (rest.size() > 40) return false;
    qsizetype n = 0;
    for (qsizetype i = 0; i < digits; ++i) {
        if (i == 2 || i == 4) buffer[n++] = u':';
        buffer[n++] = clock[i].unicode();
    }
    for (const QChar c : rest) buffer[n++] = c.unicode();
    TimeParts t;
    const QStringView time(buffer, n);
    if (!ReadTime(time, t, true) || !OnlyZoneLetters(rest)) return false;
    // The fraction is a view into the buffer: keep it in the text instead.
    if (!t.fraction.isEmpty()) t.fraction = rest.mid(1, t.fraction.size());
    return out.Set(s.left(4), {}, m, day, t);
}

// A token of a written date, with where it starts in the text.
struct DateToken {
    QStringView text;
    qsizetype start;
};

// Blanks and commas separate the tokens of a written date. Every other character a
// date holds comes after "," in the character table.
bool IsSeparator(QChar c) {
    const char16_t u = c.unicode();
    return u <= u',' && (u == u' ' || u == u',' || u == u'\t' || u == u'\r' || u == u'\n');
}

bool IsMeridiem(QStringView token) {
    if (token.size() != 2 || (token[1] != QLatin1Char('M') && token[1] != QLatin1Char('m'))) return false;
    const QChar c = token[0];
    return c == QLatin1Char('A') || c == QLatin1Char('a') || c == QLatin1Char('P') || c == QLatin1Char('p');
}

// Reads the time at tokens[at], with an AM/PM marker in the next token. False when the
// token is no time; `used` tells how many tokens the time took.
bool ReadTimeTokens(QStringView text, const DateToken* tokens, int count, int at, TimeParts& out, int& used) {
    used = 1;
    QStringView time = tokens[at].text;
    if (at + 1 < count && IsMeridiem(tokens[at + 1].text)) {
        time = text.mid(tokens[at].start, tokens[at + 1].start + tokens[at + 1].text.size() - tokens[at].start);
        used = 2;
    }
    return ReadTime(time, out, false);
}

// "Tue, 15 Dec 2026 11:47:06 GMT", the form nearly every feed writes, read without
// cutting it into tokens first. False for anything else, which the general reader below
// then reads (with the same result for this form).
bool ParseCommonRfc822(QStringView s, DateFields& out) {
    const qsizetype n = s.size();
    if (n < 16 || s[3] != QLatin1Char(',') || s[4] != QLatin1Char(' ') || !EnglishWeekday(s)) return false;
    qsizetype i = 5;
    while (i < 7 && IsDigit(s[i])) ++i;
    const QStringView day = s.mid(5, i - 5);
    if (i + 9 > n || s[i] != QLatin1Char(' ') || s[i + 4] != QLatin1Char(' ')) return false;
    const QStringView month = s.mid(i + 1, 3);
    const QStringView year = s.mid(i + 5, 4);
    i += 9;
    if (!ValidDay(day) || !AllDigits(year) || !KnownMonth(month)) return false;
    TimeParts t;
    t.hasSeconds = true;
    if (i < n) {
        if (s[i] != QLatin1Char(' ')) return false;
        const qsizetype start = ++i;
        while (i < n && !IsSeparator(s[i])) ++i;
        const QStringView time = s.mid(start, i - start);
        // An AM/PM marker after the time is the general reader's.
        qsizetype next = i;
        while (next < n && IsSeparator(s[next])) ++next;
        qsizetype end = next;
        while (end < n && !IsSeparator(s[end])) ++end;
        if (IsMeridiem(s.mid(next, end - next)) || !ReadTime(time, t, false)) return false;
    }
    return out.Set(year, month, 0, day, t);
}

// A date written with a month name, in the forms feeds use:
//   [weekday ","] day month year [time [AM|PM] [zone]]      RFC 822 / RFC 2822
//   [weekday ","] month day [","] year [time [AM|PM] [zone]]
//   [weekday] month day time [zone] year                     asctime, Unix date
//   [weekday ","] dd-month-yy time [zone]                    RFC 850
// Whatever follows the time (or, in asctime, the year) is dropped.
bool ParseWrittenDate(QStringView text, DateFields& out) {
    constexpr int kMaxTokens = 5;  // the longest form: month day time zone year
    DateToken tokens[kMaxTokens];
    int count = 0;
    bool first = true;
    for (qsizetype i = 0, n = text.size(); i < n && count < kMaxTokens;) {
        while (i < n && IsSeparator(text[i])) ++i;
        const qsizetype start = i;
        while (i < n && !IsSeparator(text[i])) ++i;
        if (i == start) break;
        const QStringView token = text.mid(start, i - start);
        // A leading weekday (a word that is neither a number, a month nor a dashed date)
        // is dropped. English weekdays are known without asking the locale.
        const bool weekday =
            first && !AllDigits(token) && DashAt(token) < 0 && (EnglishWeekday(token) || !KnownMonth(token));
        first = false;
        if (!weekday) tokens[count++] = {token, start};
    }
    if (count < 2) return false;
    QStringView day, month, year;
    int timeAt = -1;  // the token of the time, if any
    TimeParts t;
    t.hasSeconds = true;
    const QStringView head = tokens[0].text;
    const qsizetype dash = DashAt(head);
    if (dash > 0) {
        // dd-month-yy
        const qsizetype dash2 = DashAt(head, dash + 1);
        if (dash2 < 0) return false;
        day = head.left(dash);
        month = head.mid(dash + 1, dash2 - dash - 1);
        year = head.mid(dash2 + 1);
        timeAt = count > 1 ? 1 : -1;
    } else if (AllDigits(head)) {
        if (count < 3) return false;
        day = head;
        month = tokens[1].text;
        year = tokens[2].text;
        timeAt = count > 3 ? 3 : -1;
    } else {
        if (count < 3) return false;
        month = head;
        day = tokens[1].text;
        if (tokens[2].text.contains(QLatin1Char(':'))) {
            // asctime: the year comes after the time and at most one zone.
            int used = 0;
            if (!ReadTimeTokens(text, tokens, count, 2, t, used)) return false;
            const int yearAt = 2 + used;
            if (yearAt < count && ValidYear(tokens[yearAt].text)) year = tokens[yearAt].text;
            else if (yearAt + 1 < count && ValidYear(tokens[yearAt + 1].text)) year = tokens[yearAt + 1].text;
            else return false;
        } else {
            year = tokens[2].text;
            timeAt = count > 3 ? 3 : -1;
        }
    }
    if (!ValidDay(day) || !ValidYear(year) || !KnownMonth(month)) return false;
    int used = 0;
    if (timeAt >= 0 && !ReadTimeTokens(text, tokens, count, timeAt, t, used)) return false;
    return out.Set(year, month, 0, day, t);
}

// The time text, shared through `shared` when given. It is written on the stack first:
// "hh:mm:ss." and up to 32 digits of a fraction; a longer fraction is not shared.
QString TimeText(const TimeParts& t, bool withSeconds, DateTexts* shared) {
    const bool fraction = withSeconds && !t.fraction.isEmpty();
    if (fraction && t.fraction.size() > 32) return TimeText(t, withSeconds);
    char16_t buffer[9 + 32];
    QChar* const begin = reinterpret_cast<QChar*>(buffer);
    QChar* out = begin;
    WriteTime(out, t, withSeconds);
    return shared ? shared->Text(QStringView(begin, out - begin)) : QString(begin, out - begin);
}

QString YearText(QStringView year, DateTexts* shared) {
    if (year.size() == 4) return shared ? shared->Text(year) : year.toString();
    return shared ? shared->Text(FourDigitYear(year)) : FourDigitYear(year);
}

DateParts MakeParts(const DateFields& f, DateTexts* shared) {
    DateParts parts;
    parts.Day = shared ? shared->Text(f.day) : f.day.toString();
    if (f.isoMonth) parts.Month = shared ? shared->MonthName(f.isoMonth) : DateTexts::LocaleMonthName(f.isoMonth);
    else parts.Month = shared ? shared->Text(f.month) : f.month.toString();
    parts.Year = YearText(f.year, shared);
    parts.Time = TimeText(f.time, f.withSeconds, shared);
    return parts;
}

// Chooses the reader by the date's first characters: ISO dates start with the year.
bool ParseAny(QStringView text, DateFields& fields) {
    const QStringView s = Trimmed(text);
    if (s.size() >= 6 && AllDigits(s.left(4))) {
        if (s[4] == QLatin1Char('-') && IsDigit(s[5])) return ParseIso(s, fields);
        if (s.size() >= 9 && AllDigits(s.left(8)) && (s[8] == QLatin1Char('T') || s[8] == QLatin1Char('t'))) {
            return ParseCompactIso(s, fields);
        }
    }
    return ParseCommonRfc822(s, fields) || ParseWrittenDate(s, fields);
}

}  // namespace

QString DateTexts::Text(QStringView text) {
    // FNV-1a: date texts are a few characters long.
    std::uint32_t hash = 2166136261u;
    for (const QChar c : text) hash = (hash ^ c.unicode()) * 16777619u;
    Set& set = sets_[hash % sets_.size()];
    for (int way = 0; way < 2; ++way) {
        const QString& known = set.ways[way];
        if (known.size() == text.size() && std::equal(text.begin(), text.end(), known.constBegin())) {
            set.recent = way;
            return known;
        }
    }
    // Two ways per set: two texts that meet in one set (a day and the month, say) do
    // not push each other out item after item.
    set.recent = 1 - set.recent;
    set.ways[set.recent] = text.toString();
    return set.ways[set.recent];
}

QString DateTexts::MonthName(int month) {
    QString& name = monthNames_[month - 1];
    if (name.isNull()) name = LocaleMonthName(month);
    return name;
}

QString DateTexts::LocaleMonthName(int month) { return QLocale().monthName(month, QLocale::ShortFormat); }

DateParts SplitRssDate(QStringView text, DateTexts* shared) {
    DateFields fields;
    if (ParseAny(text, fields)) return MakeParts(fields, shared);
    return {};
}

DateParts SplitRssDate(const QString& text) { return SplitRssDate(text, nullptr); }

DateParts SplitAtomDate(const QString& text) { return SplitAtomDate(text, nullptr); }

DateParts SplitAtomDate(QStringView text, DateTexts* shared) {
    // The same reading: each form accepts the other.
    return SplitRssDate(text, shared);
}

void SplitIsoDate(const QString& sDate, QString& sYear, QString& sMonth, QString& sDay, QString& sTime) {
    // The day and the time follow the second "-": a month name may itself hold a "T"
    // (Turkish "Tem"), so the "T" is looked for only after it.
    const qsizetype first = sDate.indexOf(QLatin1Char('-'));
    const qsizetype second = first < 0 ? -1 : sDate.indexOf(QLatin1Char('-'), first + 1);
    if (second >= 0) {
        sYear = sDate.left(first);
        sMonth = sDate.mid(first + 1, second - first - 1);
        const QString rest = sDate.mid(second + 1);
        const qsizetype t = rest.indexOf(QLatin1Char('T'));
        sDay = t < 0 ? rest : rest.left(t);
        sTime = t < 0 ? QString() : rest.mid(t + 1);
        return;
    }
    const qsizetype t = sDate.indexOf(QLatin1Char('T'));
    const QStringList tokens = (t < 0 ? sDate : sDate.left(t)).split(QLatin1Char('-'));
    sYear = tokens.value(0);
    sMonth = tokens.value(1);
    sDay = tokens.value(2);
    sTime = t < 0 ? QString() : sDate.mid(t + 1);
}

QString JoinIsoDate(const QString& year, const QString& month, const QString& day, const QString& time) {
    return year + QLatin1Char('-') + month + QLatin1Char('-') + day + QLatin1Char('T') + time;
}

QString MonthNumber(const QString& month) {
    if (const int m = EnglishMonth(month)) return Pad2(m);
    return mUtil::GetMonthNumber(month);
}

QString DateKey(const QString& year, const QString& month, const QString& day, const QString& time) {
    const QString y = FourDigitYear(Trimmed(year));
    const QStringView d = Trimmed(day);
    if (y.isEmpty() || !ValidDay(d)) return {};
    const QString m = MonthNumber(month);
    if (m.isEmpty()) return {};
    TimeParts t;
    if (!ReadTime(time, t, true)) return {};
    QString key = y + m + Pad2(ToInt(d)) + Pad2(t.hour) + Pad2(t.minute) + Pad2(t.second);
    if (!t.fraction.isEmpty()) {
        key += QLatin1Char('.');
        key += t.fraction;
    }
    return key;
}

QString DateKey(const FeedItemRecord& item) { return DateKey(item.Year, item.Month, item.Day, item.Time); }

bool KeyValue(const QString& key, double& value) {
    // Digits with an optional decimal part: no sign, exponent, "inf" or "nan".
    const QStringView k = Trimmed(key);
    const qsizetype dot = k.indexOf(QLatin1Char('.'));
    const QStringView whole = dot < 0 ? k : k.left(dot);
    const QStringView fraction = dot < 0 ? QStringView() : k.mid(dot + 1);
    if (!AllDigits(whole) || (!fraction.isEmpty() && !AllDigits(fraction))) return false;
    // Read without the locale machinery of QString::toDouble, which costs microseconds a
    // key: a check of a large feed reads one key per item. The text is ASCII by now.
    std::string ascii(static_cast<size_t>(k.size()), '0');
    for (qsizetype i = 0; i < k.size(); ++i) ascii[static_cast<size_t>(i)] = static_cast<char>(k[i].unicode());
    double v = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (error != std::errc() || end != ascii.data() + ascii.size()) return false;
    value = v;
    return true;
}

bool IsValidTime(const QString& sTime) {
    TimeParts t;
    return ReadTime(sTime, t, false);
}

QString FormatLongTime(const QString& sTime) {
    TimeParts t;
    if (!ReadTime(sTime, t, false)) return {};
    const int ms = t.fraction.isEmpty() ? 0 : ToInt((t.fraction.toString() + QStringLiteral("00")).left(3));
    // A leap second shows as the last second of its minute.
    const QTime time(t.hour, t.minute, qMin(t.second, 59), ms);
    const QLocale locale;
    // The locale's long time format without the zone name ("t", outside quoted
    // literals); kept while the locale stays the same.
    static QString formatLocale, format;
    if (formatLocale != locale.name() || format.isEmpty()) {
        format.clear();
        bool quoted = false;
        for (QChar c : locale.timeFormat(QLocale::LongFormat)) {
            if (c == QLatin1Char('\'')) quoted = !quoted;
            if (!quoted && c == QLatin1Char('t')) continue;
            format += c;
        }
        format = format.trimmed();
        formatLocale = locale.name();
    }
    return locale.toString(time, format);
}

}  // namespace FeedDates
