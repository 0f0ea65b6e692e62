/*
 * Turns a Message into the bytes of an HTML mail. Build writes the header fields in a fixed order,
 * then a blank line, then the body, whose line ends it makes uniform before QuotedPrintable
 * encodes it. Subject and display name pass through OneLine before they are encoded, so the only
 * line breaks in them are folds added here. The date and the message id come from the caller, and
 * no function keeps state between calls.
 */
#include "shell/MailMessage.h"

#include <QRandomGenerator>

namespace MailMessage {
namespace {

const QByteArray kCrLf("\r\n");
// Recommended length of a header or body line (RFC 5322); lines may reach 998.
constexpr int kLineLength = 78;
// Longest word folded as plain text; longer ones go out as encoded words.
constexpr int kLongestPlainWord = 900;
// UTF-8 bytes per encoded word: 39 bytes are 52 base64 characters, so a word with its
// "=?UTF-8?B?" and "?=" is 64 characters and fits after "Subject: " (RFC 2047: 75).
constexpr int kEncodedWordBytes = 39;

// Blank to tilde. A tab fails here, but both callers have already had OneLine turn it into a
// blank.
bool IsPrintableAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    }
    return true;
}

// Encoded words of the text, folded onto lines of their own.
QByteArray EncodedWords(const QString& text) {
    QList<QByteArray> words;
    QByteArray chunk;
    // Split by code point, not by QChar, so that a surrogate pair never falls into two words: each
    // encoded word has to decode on its own.
    const QList<uint> codePoints = text.toUcs4();
    for (uint cp : codePoints) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toUtf8();
        // With two-byte letters, 19 make 38 bytes and the 20th would make 40, so it opens the next
        // word. A code point has at most 4 bytes, so the chunk closed here is never empty.
        if (chunk.size() + bytes.size() > kEncodedWordBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty() || words.isEmpty()) words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        // Readers drop the blank between two neighbouring encoded words, so this fold adds nothing
        // to the decoded text.
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Length of the last line of a header text.
int LastLineLength(const QByteArray& text) {
    // For "ab", CR LF, " cd" the size is 7 and the cut 3, which leaves 3: the blank that opens a
    // folded line counts.
    const qsizetype cut = text.lastIndexOf('\n');
    return static_cast<int>(cut < 0 ? text.size() : text.size() - cut - 1);
}

// Folding happens only at blanks, so a longer word could not be kept under the 998 limit as plain
// text.
bool HasOverlongWord(const QString& text) {
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (word.size() > kLongestPlainWord) return true;
    }
    return false;
}

QByteArray HexByte(unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out("=");
    out += digits[b >> 4];
    out += digits[b & 0x0F];
    return out;
}

QByteArray DomainOf(const QString& address) {
    const QString domain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
    // Without an "@" the index is -1 and the domain above is the whole address, hence the second
    // test.
    if (domain.isEmpty() || address.lastIndexOf(QLatin1Char('@')) < 0) return "localhost.localdomain";
    for (QChar c : domain) {
        // Only ASCII letters, digits, dot and hyphen pass, so toLatin1 below loses nothing.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-')) {
            return "localhost.localdomain";
        }
    }
    return domain.toLatin1();
}

}  // namespace

QStringList SplitRecipients(const QString& text, const QString& delimiter) {
    QStringList out;
    // An empty delimiter falls back to ";", since splitting at an empty string would cut between
    // the characters. Addresses are neither checked nor freed of duplicates here.
    for (const QString& part : text.split(delimiter.isEmpty() ? QStringLiteral(";") : delimiter)) {
        const QString address = part.trimmed();
        if (!address.isEmpty()) out << address;
    }
    return out;
}

bool IsValidAddress(const QString& address) {
    if (address.isEmpty() || address.size() > 254) return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Exactly one "@", with at least one character on each side.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    static const QString kSpecials = QStringLiteral("<>()[],;:\"\\");
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || kSpecials.contains(c)) return false;
        // Letters beyond ASCII are accepted; blanks, controls and invisible format characters
        // beyond ASCII are not.
        if (u >= 0x80 && (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                          c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)) {
            return false;
        }
    }
    return true;
}

QString OneLine(const QString& text) {
    QString out = text;
    // Done before the loop so that a CR LF pair becomes one blank; the loop alone would make two.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

QByteArray EncodeUnstructured(const QString& text, int nameLength) {
    const QString value = OneLine(text);
    // A literal "=?" is encoded too, as a reader could take it for the start of an encoded word.
    if (!IsPrintableAscii(value) || value.contains(QStringLiteral("=?")) || HasOverlongWord(value)) {
        return EncodedWords(value);
    }
    // Fold at blanks: a fold is a line break put before a blank, which unfolding removes.
    QByteArray out;
    // The 2 is for the colon and blank after the name: "Subject" starts at 9.
    int lineLength = nameLength + 2;
    bool first = true;
    // Several blanks in a row give empty words, each of which still writes its own blank, so the
    // spacing survives.
    for (const QString& word : value.split(QLatin1Char(' '))) {
        const QByteArray w = word.toLatin1();
        if (first) {
            out += w;
            lineLength += static_cast<int>(w.size());
            first = false;
        } else if (lineLength + 1 + w.size() > kLineLength && lineLength > 1) {
            // The blank after the break is the one the split took out. On a line of 70 a word of 7
            // makes 78 and stays; one of 8 comes here.
            out += "\r\n " + w;
            lineLength = 1 + static_cast<int>(w.size());
        } else {
            out += ' ' + w;
            lineLength += 1 + static_cast<int>(w.size());
        }
    }
    return out;
}

QByteArray EncodePhrase(const QString& name) {
    const QString value = OneLine(name).trimmed();
    // Empty tells Build to write the bare address without angle brackets.
    if (value.isEmpty()) return {};
    // A quoted name is not folded, so the length of the whole value counts here, not that of its
    // longest word.
    if (!IsPrintableAscii(value) || value.contains(QStringLiteral("=?")) || value.size() > kLongestPlainWord) {
        return EncodedWords(value);
    }
    QByteArray out("\"");
    for (QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += '\\';
        out += static_cast<char>(c.unicode());
    }
    return out + '"';
}

QByteArray QuotedPrintable(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() * 11 / 10 + 16);
    // The piece after the last LF gets no line break, so text that ends in CR LF ends in exactly
    // one.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        const bool hardBreak = n + 1 < lines.size();
        // The CR is written again with the hard break; left in the line it would come out as
        // "=0D".
        if (hardBreak && line.endsWith('\r')) line.chop(1);
        int length = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            QByteArray token;
            // A blank or tab at a line's end falls through to HexByte ("=20", "=09"), because mail
            // transport may strip trailing blanks.
            if ((b == ' ' || b == '\t') && !last) {
                token = QByteArray(1, static_cast<char>(b));
            } else if (b >= 33 && b <= 126 && b != '=') {
                token = QByteArray(1, static_cast<char>(b));
            } else {
                token = HexByte(b);
            }
            // A soft break ("=" at the end) keeps every line within 76 characters.
            if (length + token.size() > 75) {
                // Tokens take up to 75 characters and the "=" is the 76th. The test comes before
                // the token is added, so an "=C3" is never torn apart.
                out += "=\r\n";
                length = 0;
            }
            out += token;
            length += static_cast<int>(token.size());
        }
        if (hardBreak) out += kCrLf;
    }
    return out;
}

QByteArray DateHeader(const QDateTime& when) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Date and time are read in the zone of the value itself, which the offset below belongs to.
    // The value must be valid: the day and month numbers index the tables.
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = when.offsetFromUtc() / 60;
    // Sign and digits are made apart: -210 minutes gives "-" with 03 and 30, and -30 keeps its
    // sign although the hour is 0.
    const int absOffset = offset < 0 ? -offset : offset;
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(kDays[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(absOffset / 60, 2, 10, QLatin1Char('0'))
        .arg(absOffset % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray NewMessageId(const QString& fromAddress) {
    QRandomGenerator* random = QRandomGenerator::system();
    // 128 random bits in hex and the time in milliseconds; the angle brackets are part of the
    // result, so Build adds none.
    const QByteArray unique = QByteArray::number(random->generate64(), 16) +
                              QByteArray::number(random->generate64(), 16) + '.' +
                              QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    return '<' + unique + '@' + DomainOf(fromAddress) + '>';
}

QByteArray Build(const Message& message, const QDateTime& date, const QByteArray& messageId) {
    QByteArray out;
    out += "Date: " + DateHeader(date) + kCrLf;

    QByteArray from = "From: ";
    const QByteArray sender = message.fromAddress.toUtf8();
    const QByteArray name = EncodePhrase(message.fromName);
    if (name.isEmpty()) {
        from += sender;
    } else {
        from += name;
        // The name may already be folded into several encoded words, so only its last line counts.
        // The 3 is for the blank and the two angle brackets.
        from += LastLineLength(from) + 3 + sender.size() > kLineLength ? "\r\n <" : " <";
        from += sender + '>';
    }
    out += from + kCrLf;

    QByteArray to = "To: ";
    bool first = true;
    for (const QString& address : message.to) {
        // Skipped addresses leave "first" untouched, so the list never starts with a comma.
        if (!IsValidAddress(address)) continue;
        const QByteArray a = address.toUtf8();
        if (!first) to += LastLineLength(to) + 2 + a.size() > kLineLength ? ",\r\n " : ", ";
        to += a;
        first = false;
    }
    out += to + kCrLf;

    out += "Subject: " + EncodeUnstructured(message.subject, 7) + kCrLf;
    out += "Message-ID: " + messageId + kCrLf;
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/html; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    out += kCrLf;

    QString body = message.html;
    // The order matters: pairs shrink to LF first, then lone CRs become LF, and only then does
    // each LF grow to CR LF. Otherwise a pair would end up as two line breaks.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The message thus ends with a complete line; an empty body becomes a single CR LF.
    if (!body.endsWith(QStringLiteral("\r\n"))) body += QStringLiteral("\r\n");
    out += QuotedPrintable(body.toUtf8());
    return out;
}

}  // namespace MailMessage
