#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/platform/Errors.h"
#include "feeds/clsMD5.h"

namespace {
QString Md5(const QString& s) { return clsMD5().GetMD5(s); }
QString Rfc1321(const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}
// A link-like text of n characters.
QString LinkText(int n) {
    const QString base = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/:.-_?=&");
    QString s;
    while (s.size() < n) s += base;
    return s.left(n);
}
}  // namespace

TEST(GetMD5, WorkedExamples) {
    EXPECT_EQ(Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5(QString(56, 'a')), "959729528c4d3149aaed8b0aca8859bb");
    EXPECT_EQ(Md5(QString(121, 'a')), "5f2aa09b083787f31cfc627c7902789c");
}

// Expected digests come from a separate reference implementation of the padding rule;
// lengths whose rule is plain MD5 are also checked against QCryptographicHash.
TEST(GetMD5, LengthClasses) {
    struct Case {
        int length;
        bool standard;
        const char* digest;
    };
    const Case cases[] = {
        {55, true, "3d373b8cd6fd069d313cdc3f38a18963"},   {56, false, "28945783fe4ec5c5c1c89333117ce7a1"},
        {57, true, "1583f1f0cbc2e11de8f2278ba2e13878"},   {63, true, "7284f853cecc993fd38920688c8a49ae"},
        {64, true, "4c808c0759262b01323d37d035dad5f2"},   {119, true, "1933a46a51f2f5c47ec70461ca996694"},
        {120, false, "006ce68e3adee599a1d522f021ba64d6"}, {121, false, "fff6207dfc78f65d073017d477733c13"},
        {127, false, "887208905a82a11d509b22e31995cea0"}, {128, true, "0c1f5b955661a57062b1ac4cfd2c98e2"},
        {184, false, "15823b5c5f4982d74ab1e355a1bdab41"},
    };
    for (const Case& c : cases) {
        const QString text = LinkText(c.length);
        const QString digest = Md5(text);
        EXPECT_EQ(digest, c.digest) << c.length;
        EXPECT_EQ(digest == Rfc1321(text.toLatin1()), c.standard) << c.length;
    }
}

TEST(GetMD5, UnhashedTailOfLengths121To127) {
    QString a = LinkText(121), b = a;
    b[120] = QLatin1Char('!');
    EXPECT_EQ(Md5(a), Md5(b));
    QString c = LinkText(120), d = c;
    d[119] = QLatin1Char('!');
    EXPECT_NE(Md5(c), Md5(d));
}

TEST(GetMD5, AlwaysThirtyTwoLowerCaseDigits) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    for (int n = 0; n < 300; ++n) {
        const QString d = Md5(LinkText(n));
        ASSERT_TRUE(form.match(d).hasMatch()) << n << " " << d.toStdString();
    }
}

TEST(GetMD5, HashesTheWindows1252Bytes) {
    EXPECT_EQ(Md5(QString::fromUtf8("café")), Rfc1321(QByteArray("caf\xe9")));
    EXPECT_EQ(Md5(QString::fromUtf8("€")), Rfc1321(QByteArray("\x80")));
    // A character the code page lacks is hashed as "?".
    EXPECT_EQ(Md5(QString::fromUtf8("a\u4e2db")), Md5("a?b"));
}

TEST(GetMD5, LengthLimit) {
    EXPECT_EQ(Md5(QString(32767, 'x')).size(), 32);
    EXPECT_THROW(Md5(QString(32768, 'x')), platform::VbError);
}

TEST(GetMD5, ObjectReusableBetweenCalls) {
    clsMD5 md5;
    const QString first = md5.GetMD5("http://example.org/1");
    md5.GetMD5(QString(200, 'z'));
    EXPECT_EQ(md5.GetMD5("http://example.org/1"), first);
}

// Digests made side by side are those made one at a time, whatever the mix of lengths
// (lanes of one, two and more blocks, texts too long for a lane), characters outside
// ASCII and texts that cannot be digested at all.
TEST(GetMD5, BatchGivesTheSameDigestsAsOneByOne) {
    QList<QString> texts;
    for (int n : {0, 1, 55, 56, 57, 63, 64, 100, 119, 120, 121, 127, 128, 184, 191, 192, 255, 256, 300, 1000}) {
        texts.append(LinkText(n));
    }
    texts.append(QString::fromUtf8("https://example.org/caf\u00e9/\u20ac"));
    texts.append(QString::fromUtf8("a\u4e2db"));
    texts.append(QString(32768, 'x'));  // refused: no digest
    texts.append(QString(32767, 'x'));
    for (int i = 0; i < 19; ++i) texts.append(LinkText(40 + 7 * i));  // several full batches
    QList<QString> digests(texts.size(), QStringLiteral("stale"));
    clsMD5::Batch batch;
    for (qsizetype i = 0; i < texts.size(); ++i) batch.Add(texts[i], digests[i]);
    batch.Finish();
    clsMD5 md5;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts[i].size() > clsMD5::kMaxLength) {
            EXPECT_TRUE(digests[i].isNull()) << i;
        } else {
            EXPECT_EQ(digests[i], md5.GetMD5(texts[i])) << i << " length " << texts[i].size();
        }
    }
    // A batch is reusable after Finish.
    QString again;
    batch.Add(texts[3], again);
    batch.Finish();
    EXPECT_EQ(again, md5.GetMD5(texts[3]));
}
