#pragma once
// The item identifier: an MD5 digest of an item's link, 32 lower-case hexadecimal
// digits. It is MD5 in every step but the padding of the last block, which follows the
// program's own rule; stored Feed Data files hold these digests, so the rule stays.
#include <QString>
#include <array>
#include <cstdint>

class clsMD5 {
public:
    // The longest text that can be digested, in characters.
    static constexpr int kMaxLength = 32767;

    // The digest of the text's Windows-1252 bytes. Throws platform::VbError when the text
    // is longer than kMaxLength.
    QString GetMD5(const QString& text);

private:
    void InitDigest();
    void UpdateDigest(const std::uint8_t* bytes, std::int32_t length);
    void FinalizeDigest();
    void TransformBlock(const std::uint8_t* block);
    QString DigestToHex() const;

    std::array<std::uint32_t, 4> state_{};
    std::int32_t byteCount_ = 0;
    std::array<std::uint8_t, 64> buffer_{};
};
