/*
 * Converts between UTF-16 text and Windows-1252 bytes through one table for 0x80..0x9F; outside
 * that range a byte equals its code unit. FromAnsi indexes the table and AnsiCode, which ToAnsi
 * calls per unit, searches it, so bytes put through FromAnsi and then ToAnsi come back unchanged.
 */
#include "core/platform/CodePage.h"

namespace platform {
namespace {
// Bytes 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
// clang-format off
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// clang-format on
}  // namespace

int AnsiCode(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // The 0 entries cannot match, as U+0000 has returned above. U+20AC is found at index 0 and
    // gives 0x80.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) return 0x80 + i;
    }
    // The unassigned bytes round-trip as their C1 controls.
    if (u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] == 0) return u;
    return -1;
}

QByteArray ToAnsi(const QString& text) {
    QByteArray out;
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int code = AnsiCode(text.at(i));
        out[i] = static_cast<char>(code < 0 ? '?' : code);
    }
    return out;
}

QString FromAnsi(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned first: where char is signed, 0x80 would turn negative and miss the range check.
        const auto b = static_cast<unsigned char>(bytes.at(i));
        char16_t u = b;
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) u = kHigh[b - 0x80];
        out[i] = QChar(u);
    }
    return out;
}

}  // namespace platform
