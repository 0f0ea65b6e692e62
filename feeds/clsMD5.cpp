#include "feeds/clsMD5.h"

#include <QVarLengthArray>
#include <cstring>

#include "core/platform/CodePage.h"
#include "core/platform/Errors.h"

namespace {

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Errors the digest hands to its caller.
constexpr long kErrOverflow = 6;
constexpr long kErrSubscript = 9;

}  // namespace

QString clsMD5::GetMD5(const QString& text) {
    if (text.size() > kMaxLength) {
        throw platform::VbError(kErrOverflow, QStringLiteral("Overflow"), QStringLiteral("clsMD5"));
    }
    InitDigest();
    const auto n = static_cast<std::int32_t>(text.size());
    // Links are nearly always plain ASCII, whose code-page bytes are their codes.
    QVarLengthArray<std::uint8_t, 512> ascii(n);
    bool plain = true;
    for (std::int32_t i = 0; i < n && plain; ++i) {
        const char16_t u = text.at(i).unicode();
        plain = u < 0x80;
        ascii[i] = static_cast<std::uint8_t>(u);
    }
    if (plain) {
        UpdateDigest(ascii.constData(), n);
    } else {
        const QByteArray bytes = platform::ToAnsi(text);
        if (bytes.size() < n) {
            throw platform::VbError(kErrSubscript, QStringLiteral("Subscript out of range"), QStringLiteral("clsMD5"));
        }
        UpdateDigest(reinterpret_cast<const std::uint8_t*>(bytes.constData()), n);
    }
    FinalizeDigest();
    return DigestToHex();
}

void clsMD5::InitDigest() {
    state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    byteCount_ = 0;
    buffer_.fill(0);
}

void clsMD5::UpdateDigest(const std::uint8_t* bytes, std::int32_t length) {
    std::int32_t p = byteCount_ % 64;
    const std::int32_t part = 64 - p;
    // The count moves first: a negative length lowers it and copies nothing.
    byteCount_ += length;
    if (length <= 0) return;
    std::int32_t offset = 0;
    if (length >= part) {
        std::memcpy(buffer_.data() + p, bytes, static_cast<size_t>(part));
        TransformBlock(buffer_.data());
        offset = part;
        while (offset + 64 <= length) {
            std::memcpy(buffer_.data(), bytes + offset, 64);
            TransformBlock(buffer_.data());
            offset += 64;
        }
        p = 0;
    }
    std::memcpy(buffer_.data() + p, bytes + offset, static_cast<size_t>(length - offset));
}

void clsMD5::FinalizeDigest() {
    const std::int32_t total = byteCount_;
    const auto bits = static_cast<std::uint32_t>(total) * 8u;
    const std::uint8_t lengthField[8] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24), 0, 0, 0, 0,
    };
    const std::int32_t r = total % 64;
    // The program's own rule: past 56 the pad is measured from the whole count.
    const std::int32_t pad = r <= 56 ? 56 - r : 120 - total;
    std::uint8_t padding[64] = {0x80};
    UpdateDigest(padding, pad);
    UpdateDigest(lengthField, 8);
}

void clsMD5::TransformBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // The four rounds as separate loops, so that each step is branch-free and unrolled.
    auto step = [&](std::uint32_t f, int i, int g) {
        const std::uint32_t next = b + RotateLeft(a + f + kT[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    };
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
#pragma GCC unroll 16
    for (int i = 16; i < 32; ++i) step((b & d) | (c & ~d), i, (5 * i + 1) % 16);
#pragma GCC unroll 16
    for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16);
#pragma GCC unroll 16
    for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

QString clsMD5::DigestToHex() const {
    static constexpr char kHex[] = "0123456789abcdef";
    char out[32];
    int n = 0;
    for (std::uint32_t word : state_) {
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
            out[n++] = kHex[byte >> 4];
            out[n++] = kHex[byte & 0x0F];
        }
    }
    return QString::fromLatin1(out, 32);
}
