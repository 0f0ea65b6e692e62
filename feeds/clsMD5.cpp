#include "feeds/clsMD5.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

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

// clang-format off
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
// clang-format on

// Errors the digest hands to its caller.

// Eight digests side by side, one per lane. The compiler maps the vector to the
// machine's SIMD registers (two per vector where they hold four words).
constexpr int kLanes = 8;
typedef std::uint32_t Words __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

// The 64 steps on one block. W is one word, or a vector of words for digests side by
// side; the four rounds are separate loops, so that each step is branch-free and unrolled.
template <typename W>
void TransformBlock(W (&state)[4], const W (&x)[16]) {
    W a = state[0], b = state[1], c = state[2], d = state[3];
    // Vectors go by reference: no function takes or returns one by value.
    auto step = [&](const W& f, int i, int g) {
        const W sum = a + f + kT[i] + x[g];
        const W next = b + ((sum << kShift[i]) | (sum >> (32 - kShift[i])));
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
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::uint32_t LittleEndianWord(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The bytes of one digest, handed on 64 at a time: the text, then the program's padding.
// Each block goes to sink(block).
class BlockStream {
public:
    template <typename Sink>
    void Update(const std::uint8_t* bytes, std::int32_t length, Sink& sink) {
        std::int32_t p = byteCount_ % 64;
        const std::int32_t part = 64 - p;
        // The count moves first: a negative length lowers it and copies nothing.
        byteCount_ += length;
        if (length <= 0) return;
        std::int32_t offset = 0;
        if (length >= part) {
            std::memcpy(buffer_.data() + p, bytes, static_cast<size_t>(part));
            sink(buffer_.data());
            offset = part;
            while (offset + 64 <= length) {
                sink(bytes + offset);
                offset += 64;
            }
            p = 0;
        }
        if (length > offset) std::memcpy(buffer_.data() + p, bytes + offset, static_cast<size_t>(length - offset));
    }

    template <typename Sink>
    void Finalize(Sink& sink) {
        const std::int32_t total = byteCount_;
        const auto bits = static_cast<std::uint32_t>(total) * 8u;
        // clang-format off
        const std::uint8_t lengthField[8] = {
            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24), 0, 0, 0, 0,
        };
        // clang-format on
        const std::int32_t r = total % 64;
        // The program's own rule: past 56 the pad is measured from the whole count.
        const std::int32_t pad = r <= 56 ? 56 - r : 120 - total;
        // At most 63 bytes (past 56 the count is below 64 or above 120); told to the
        // compiler, which cannot see it and would warn of reads past the padding.
        if (pad > 63) __builtin_unreachable();
        const std::uint8_t padding[64] = {0x80};
        Update(padding, pad, sink);
        Update(lengthField, 8, sink);
    }

    // The most blocks a text of n bytes gives: its whole blocks, then at most two.
    static std::int32_t MaxBlocks(std::int32_t n) { return n / 64 + 2; }

private:
    std::int32_t byteCount_ = 0;
    std::array<std::uint8_t, 64> buffer_{};
};

// The Windows-1252 bytes of a text; throws like GetMD5 for what it cannot digest.
class CodePageBytes {
public:
    explicit CodePageBytes(const QString& text) {
        if (text.size() > clsMD5::kMaxLength) {
            throw platform::VbError(platform::kErrOverflow, QStringLiteral("Overflow"), QStringLiteral("clsMD5"));
        }
        size_ = static_cast<std::int32_t>(text.size());
        if (size_ <= kShort) {
            // Links are nearly always plain ASCII, whose code-page bytes are their codes.
            const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
            std::uint8_t* out = short_;
            const std::int32_t n = size_;  // a local: stores through out may alias members
            // Eight characters at a time in vector registers.
            typedef std::uint16_t Chars8 __attribute__((vector_size(16)));
            typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
            Chars8 seen{};
            std::int32_t i = 0;
            for (; i + 8 <= n; i += 8) {
                Chars8 eight;
                std::memcpy(&eight, chars + i, sizeof eight);
                seen |= eight;
                const Bytes8 bytes = __builtin_convertvector(eight, Bytes8);
                std::memcpy(out + i, &bytes, sizeof bytes);
            }
            char16_t all = 0;
            for (int k = 0; k < 8; ++k) all |= seen[k];
            for (; i < n; ++i) {
                all |= chars[i];
                out[i] = static_cast<std::uint8_t>(chars[i]);
            }
            if (all < 0x80) {
                data_ = short_;
                return;
            }
        }
        ansi_ = platform::ToAnsi(text);
        if (ansi_.size() < size_) {
            throw platform::VbError(platform::kErrSubscript, QStringLiteral("Subscript out of range"),
                                    QStringLiteral("clsMD5"));
        }
        data_ = reinterpret_cast<const std::uint8_t*>(ansi_.constData());
    }
    const std::uint8_t* Data() const { return data_; }
    std::int32_t Size() const { return size_; }

private:
    static constexpr std::int32_t kShort = 256;
    std::uint8_t short_[kShort];
    QByteArray ansi_;
    const std::uint8_t* data_ = nullptr;
    std::int32_t size_ = 0;
};

constexpr std::uint32_t kInitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Two hexadecimal digits per byte value, one look-up per byte.
struct HexPairs {
    char16_t digits[256][2];
    constexpr HexPairs() : digits() {
        constexpr char16_t kHex[] = u"0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = kHex[b >> 4];
            digits[b][1] = kHex[b & 0x0F];
        }
    }
};
constexpr HexPairs kHexPairs;

QString ToHex(const std::uint32_t (&state)[4]) {
    QString out(32, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (std::uint32_t word : state) {
        for (int i = 0; i < 4; ++i, p += 2)
            std::memcpy(p, kHexPairs.digits[(word >> (8 * i)) & 0xFF], sizeof(char16_t) * 2);
    }
    return out;
}

QString Digest(const CodePageBytes& bytes) {
    std::uint32_t state[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
    auto sink = [&](const std::uint8_t* block) {
        std::uint32_t x[16];
        for (int w = 0; w < 16; ++w) x[w] = LittleEndianWord(block + 4 * w);
        TransformBlock(state, x);
    };
    BlockStream stream;
    stream.Update(bytes.Data(), bytes.Size(), sink);
    stream.Finalize(sink);
    return ToHex(state);
}

}  // namespace

QString clsMD5::GetMD5(const QString& text) { return Digest(CodePageBytes(text)); }

// Up to kLanes short texts digested together. Each lane's blocks are stored word by
// word across the lanes: one vector holds word w of every lane's block.
class clsMD5::Batch::Lanes {
public:
    static constexpr std::int32_t kMaxBlocks = 6;  // texts up to 319 bytes
    // Texts whose blocks all fit in a lane.
    static bool Fits(std::int32_t bytes) { return BlockStream::MaxBlocks(bytes) <= kMaxBlocks; }

    bool Full() const { return used_ == kLanes; }

    void Add(const CodePageBytes& bytes, QString* digest) {
        const int lane = used_++;
        digests_[lane] = digest;
        blockCount_[lane] = 0;
        auto sink = [&](const std::uint8_t* block) {
            Words(&x)[16] = words_[blockCount_[lane]++];
            for (int w = 0; w < 16; ++w) x[w][lane] = LittleEndianWord(block + 4 * w);
        };
        BlockStream stream;
        stream.Update(bytes.Data(), bytes.Size(), sink);
        stream.Finalize(sink);
    }

    void Run() {
        Words state[4];
        for (int i = 0; i < 4; ++i) state[i] = Words{} + kInitialState[i];
        int blocks = 0;
        for (int lane = 0; lane < used_; ++lane) blocks = std::max(blocks, blockCount_[lane]);
        for (int b = 0; b < blocks; ++b) {
            Words next[4] = {state[0], state[1], state[2], state[3]};
            TransformBlock(next, words_[b]);
            // Lanes whose text has no block b keep their state.
            Words active{};
            for (int lane = 0; lane < used_; ++lane) active[lane] = b < blockCount_[lane] ? ~0u : 0u;
            for (int i = 0; i < 4; ++i) state[i] = (next[i] & active) | (state[i] & ~active);
        }
        for (int lane = 0; lane < used_; ++lane) {
            const std::uint32_t digest[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
            *digests_[lane] = ToHex(digest);
        }
        used_ = 0;
    }

private:
    int used_ = 0;
    int blockCount_[kLanes] = {};
    QString* digests_[kLanes] = {};
    // Word w of block b of every lane. Zeroed once: a lane without a block b holds
    // stale but defined words, and its result is not kept.
    Words words_[kMaxBlocks][16] = {};
};

clsMD5::Batch::Batch() : lanes_(std::make_unique<Lanes>()) {}

clsMD5::Batch::~Batch() = default;

void clsMD5::Batch::Add(const QString& text, QString& digest) {
    try {
        const CodePageBytes bytes(text);
        if (!Lanes::Fits(bytes.Size())) {
            digest = Digest(bytes);
            return;
        }
        lanes_->Add(bytes, &digest);
        if (lanes_->Full()) lanes_->Run();
    } catch (const platform::VbError&) {
        digest = QString();
    }
}

void clsMD5::Batch::Finish() { lanes_->Run(); }
