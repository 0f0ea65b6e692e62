#pragma once
// The item identifier: an MD5 digest of an item's link, 32 lower-case hexadecimal
// digits. It is MD5 in every step but the padding of the last block, which follows the
// program's own rule; stored Feed Data files hold these digests, so the rule stays.
#include <QString>
#include <memory>

class clsMD5 {
public:
    // The longest text that can be digested, in characters.
    static constexpr int kMaxLength = 32767;

    // The digest of the text's Windows-1252 bytes. Throws platform::VbError when the text
    // is longer than kMaxLength.
    QString GetMD5(const QString& text);

    // Digests many texts, each to the digest GetMD5 gives it; a text GetMD5 refuses gets
    // a null digest. Short texts are digested eight side by side, several times faster
    // than one after another: a feed of thousands of items has thousands of links.
    // A digest is written at the latest by Finish(), so its place must last until then
    // (the text is read at once); digests not finished are dropped with the batch.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void Add(const QString& text, QString& digest);
        void Finish();

    private:
        class Lanes;
        std::unique_ptr<Lanes> lanes_;
    };
};
