// The message builder: recipients, addresses, header encoding and folding, and the
// quoted-printable body, checked where a fault would show (line lengths, injected
// headers, round trips of the encodings).
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "shell/MailMessage.h"
#include "tests/support/QtPrinters.h"

namespace {

// Undoes quoted-printable (RFC 2045) for the round trip.
QByteArray DecodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    // The cursor sits on the '=' while a sequence is handled, so adding 2 plus the loop's own step
    // passes all three characters.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
        } else if (in.mid(i + 1, 2) == "\r\n") {
            i += 2;  // soft line break
        } else {
            // "=3D" gives "3D", read as hex 61, which is '='. Text that is not hex gives 0, so an
            // escape torn apart by a line break shows up as a failed round trip.
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// Undoes RFC 2047 B words joined by folding white space, and unfolds plain text.
QString DecodeHeader(const QByteArray& value) {
    QByteArray unfolded = value;
    // Only the CR LF goes. The space that begins a continuation line stays, and in plain text it
    // is the space between two words.
    unfolded.replace("\r\n", "");
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=\\s*"));
    // Text that merely contains "=?" further on is returned as it stands, so a literal encoded
    // word left unencoded would not pass for an encoded header.
    if (!unfolded.startsWith("=?")) return QString::fromUtf8(unfolded);
    QByteArray bytes;
    auto it = word.globalMatch(QString::fromLatin1(unfolded));
    while (it.hasNext()) bytes += QByteArray::fromBase64(it.next().captured(1).toLatin1());
    return QString::fromUtf8(bytes);
}

// Splitting at LF leaves the CR on each line, which is why the length limits below are one higher
// than the real ones. Text that ends in a line end yields an empty last element.
QList<QByteArray> Lines(const QByteArray& text) { return text.split('\n'); }

TEST(MailMessage, RecipientsAreSplitTrimmedAndEmptiesDropped) {
    EXPECT_EQ(MailMessage::SplitRecipients(" a@x.test ; b@y.test;;  ;c@z.test "),
              QStringList({"a@x.test", "b@y.test", "c@z.test"}));
    EXPECT_EQ(MailMessage::SplitRecipients(""), QStringList());
    EXPECT_EQ(MailMessage::SplitRecipients(" ; ; "), QStringList());
    // A comma does not separate recipients. The entry stays whole, and the address check below
    // refuses addresses with a comma.
    EXPECT_EQ(MailMessage::SplitRecipients("a@x.test,b@y.test"), QStringList({"a@x.test,b@y.test"}));
}

TEST(MailMessage, AddressesThatCouldBreakACommandOrAHeaderAreInvalid) {
    for (const char* good : {"a@x.test", "first.last+tag@mail.example.org", "o'brien@example.ie"}) {
        EXPECT_TRUE(MailMessage::IsValidAddress(good)) << good;
    }
    EXPECT_TRUE(MailMessage::IsValidAddress(QString::fromUtf8("jürgen@bücher.example")));
    for (const char* bad : {"", "a", "@x.test", "a@", "a@@x.test", "a@b@x.test", "a b@x.test",
                            "a@x.test\r\nRCPT TO:<e@v.test>", "a@x.test\n", "<a@x.test>", "a@x.test>", "\"a\"@x.test",
                            "a,b@x.test", "a;b@x.test", "a@x.test\t", "a:b@x.test", "a(b)@x.test"}) {
        EXPECT_FALSE(MailMessage::IsValidAddress(QString::fromUtf8(bad))) << bad;
    }
    // U+2028 is a line separator outside ASCII, so a check for ASCII blanks and control characters
    // alone would miss it.
    EXPECT_FALSE(MailMessage::IsValidAddress(QString::fromUtf8("a\u2028b@x.test")));
}

TEST(MailMessage, ASubjectStaysOneHeaderWithinTheLineLimit) {
    struct Case {
        QString subject;
        QString decoded;
        bool encoded;
    };
    // 167 characters, 176 with the header name, so at least three lines are needed, and the text
    // has spaces at which it can be folded without encoding.
    const QString longAscii =
        QStringLiteral("An article about ") + QStringLiteral("many things ").repeated(12) + "indeed";
    // Mixes characters of one to four UTF-8 bytes, 249 bytes in all, so the encoded form has to
    // spread over several lines.
    const QString longUnicode = QString::fromUtf8("Grüße – ").repeated(20) + QString::fromUtf8("📰 Ende");
    // A run of CR and LF becomes one space. A literal "=?...?=" must be encoded, or a mail reader
    // would decode it. The 1200 x's offer no space to fold at, so they are encoded although they
    // are ASCII.
    const std::vector<Case> cases{
        {"An Article from \"Feed\"", "An Article from \"Feed\"", false},
        {longAscii, longAscii, false},
        {"Hello\r\nBcc: eve@evil.test", "Hello Bcc: eve@evil.test", false},
        {"one\rtwo\nthree\tfour", "one two three four", false},
        {"looks =?UTF-8?B?ZXZpbA==?= encoded", "looks =?UTF-8?B?ZXZpbA==?= encoded", true},
        {longUnicode, longUnicode, true},
        {QString::fromUtf8("Zeile\r\nBcc: ü@x.test"), QString::fromUtf8("Zeile Bcc: ü@x.test"), true},
        {QStringLiteral("x").repeated(1200), QStringLiteral("x").repeated(1200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.left(60).toStdString());
        // The header name is put in front so that the first line is measured at its full length.
        const QByteArray header = "Subject: " + MailMessage::EncodeUnstructured(c.subject, 7);
        EXPECT_EQ(header.startsWith("Subject: =?UTF-8?B?"), c.encoded);
        const QList<QByteArray> lines = header.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            EXPECT_LE(line.size(), 79);  // 78 and the CR before the LF
            if (i + 1 < lines.size()) {
                EXPECT_TRUE(line.endsWith('\r'));
            }
            if (i > 0) {
                EXPECT_TRUE(line.startsWith(' ')) << line.toStdString();  // a continuation, never a header
            }
            EXPECT_FALSE(line.contains('\r') && !line.endsWith('\r'));
        }
        EXPECT_EQ(DecodeHeader(MailMessage::EncodeUnstructured(c.subject, 7)), c.decoded);
    }
}

TEST(MailMessage, DisplayNamesAreQuotedOrEncoded) {
    EXPECT_EQ(MailMessage::EncodePhrase("Ann Smith"), "\"Ann Smith\"");
    EXPECT_EQ(MailMessage::EncodePhrase("Ann \"The\" O\\Smith"), "\"Ann \\\"The\\\" O\\\\Smith\"");
    EXPECT_EQ(MailMessage::EncodePhrase("Ann\r\nBcc: eve@evil.test"), "\"Ann Bcc: eve@evil.test\"");
    // A blank name gives nothing at all, not an empty pair of quotes.
    EXPECT_EQ(MailMessage::EncodePhrase("  "), "");
    const QString name = QString::fromUtf8("Jürgen Müller");
    const QByteArray encoded = MailMessage::EncodePhrase(name);
    // The encoded word stands without quotes, because readers do not decode encoded words inside a
    // quoted string.
    EXPECT_TRUE(encoded.startsWith("=?UTF-8?B?"));
    EXPECT_EQ(DecodeHeader(encoded), name);
}

TEST(MailMessage, QuotedPrintableKeepsLinesShortAndRoundTrips) {
    struct Case {
        QByteArray in;
        QByteArray out;  // empty: only the round trip and the line length are checked
    };
    // CR LF passes through as a line end, while a lone CR is data and becomes =0D. The 100 equals
    // signs grow to 300 characters, so soft breaks must fall between escapes and not inside one.
    // The space after \x01 matters in the source: without it the 'c' would be read as part of the
    // hex escape.
    const std::vector<Case> cases{
        {"a=b\r\n", "a=3Db\r\n"},
        {QString::fromUtf8("Grüße\r\n").toUtf8(), "Gr=C3=BC=C3=9Fe\r\n"},
        {"trailing \r\nand tab\t\r\n", "trailing=20\r\nand tab=09\r\n"},
        {"no line end", "no line end"},
        {QByteArray(200, 'x') + "\r\n", {}},
        {QByteArray(100, '=') + "\r\n", {}},
        {QString::fromUtf8("ü").repeated(100).toUtf8() + "\r\n.dot\r\n", {}},
        {"stray\rCR and \x01 control\r\n", "stray=0DCR and =01 control\r\n"},
    };
    for (const Case& c : cases) {
        const QByteArray qp = MailMessage::QuotedPrintable(c.in);
        if (!c.out.isEmpty()) {
            EXPECT_EQ(qp, c.out);
        }
        EXPECT_EQ(DecodeQuotedPrintable(qp), c.in);
        for (const QByteArray& line : Lines(qp)) {
            EXPECT_LE(line.size(), 77) << line.toStdString();  // 76 and the CR
            // Blanks at a line end can be lost in transport, so they must be escaped, as in
            // "trailing=20".
            EXPECT_FALSE(line.endsWith(" \r") || line.endsWith("\t\r"));
        }
    }
}

TEST(MailMessage, TheDateIsEnglishWhateverTheLocale) {
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end. The checks between are EXPECT, which do not leave the test early and so cannot skip the
    // restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime when(QDate(2024, 1, 4), QTime(9, 5, 0), QTimeZone(3600));
    EXPECT_EQ(MailMessage::DateHeader(when), "Thu, 04 Jan 2024 09:05:00 +0100");
    // The offset is -12600 seconds, or -3:30, which covers the sign and an offset that is not a
    // whole hour.
    const QDateTime west(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone(-(3 * 3600 + 1800)));
    EXPECT_EQ(MailMessage::DateHeader(west), "Sun, 31 Dec 2023 23:59:59 -0330");
    QLocale::setDefault(previous);
}

TEST(MailMessage, TheWholeMessageHasEachHeaderOnceAndOnlyCrLfLineEnds) {
    MailMessage::Message m;
    m.fromAddress = "ann@example.test";
    m.fromName = QString::fromUtf8("Änn\r\nBcc: eve@evil.test");
    for (int i = 0; i < 8; ++i) m.to << QStringLiteral("recipient%1@example.test").arg(i);
    m.subject = "Subject\nX-Injected: yes";
    // A bare LF, a bare CR and no final line end: the body is expected to come out with CR LF in
    // all three places.
    m.html = "<p>one</p>\n<p>two</p>\r<p>three</p>";
    const QByteArray message =
        MailMessage::Build(m, QDateTime::currentDateTime(), MailMessage::NewMessageId(m.fromAddress));
    const qsizetype split = message.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    // Keeps the CR LF of the last header but not the blank line after it.
    const QByteArray head = message.left(split + 2);
    // Equal counts here and in the next check mean that no LF and no CR stands outside a pair.
    EXPECT_EQ(message.count('\n'), message.count("\r\n"));
    EXPECT_EQ(message.count('\r'), message.count("\r\n"));
    QStringList names;
    for (const QByteArray& line : Lines(head)) {
        if (line.isEmpty()) continue;
        EXPECT_LE(line.size(), 79) << line.toStdString();
        if (line.startsWith(' ')) continue;
        names << QString::fromLatin1(line.left(line.indexOf(':')));
    }
    // The exact list fails on a missing, repeated or reordered header, and on a Bcc or X-Injected
    // line that got out of the name or subject above.
    EXPECT_EQ(names, QStringList({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version", "Content-Type",
                                  "Content-Transfer-Encoding"}));
    // The 6 skips the CR LF and "To: ". Eight addresses make 198 characters, so the list is
    // folded; removing the CR LF leaves the folding space as the one after the comma.
    QByteArray to = head.mid(head.indexOf("\r\nTo: ") + 6);
    to = to.left(to.indexOf("\r\nSubject:")).replace("\r\n", "");
    EXPECT_EQ(to, "recipient0@example.test, recipient1@example.test, recipient2@example.test, recipient3@example.test, "
                  "recipient4@example.test, recipient5@example.test, recipient6@example.test, recipient7@example.test");
    EXPECT_TRUE(head.contains("\r\nMessage-ID: <"));
    EXPECT_TRUE(head.contains("@example.test>\r\n"));
    EXPECT_EQ(DecodeQuotedPrintable(message.mid(split + 4)), "<p>one</p>\r\n<p>two</p>\r\n<p>three</p>\r\n");
}

TEST(MailMessage, MessageIdsAreUniqueAndFallBackToALocalDomain) {
    const QByteArray a = MailMessage::NewMessageId("ann@example.test");
    EXPECT_NE(a, MailMessage::NewMessageId("ann@example.test"));
    EXPECT_TRUE(a.startsWith('<') && a.endsWith("@example.test>"));
    EXPECT_TRUE(MailMessage::NewMessageId("no address").endsWith("@localhost.localdomain>"));
    // A '>' in the domain would close the id too early, so such a domain is replaced just like a
    // missing one.
    EXPECT_TRUE(MailMessage::NewMessageId("a@bad>domain").endsWith("@localhost.localdomain>"));
}

}  // namespace
