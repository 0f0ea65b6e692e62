/*
 * Walks a compiled help file from its first header to the directory header and then along the
 * linked listing chunks, collecting the entry names on the way. ReadChmDirectory drives it, using
 * U32 and U64 for fixed-width fields and EncInt for the packed numbers inside the entries. U32 and
 * U64 check no bounds, so a caller must know that the bytes exist. The first problem sets error
 * and returns at once, so names may then hold only the part read so far.
 */
#include "tests/files/ChmDirectory.h"

#include <optional>

namespace help_file_tests {
namespace {

// A .chm file starts with an "ITSF" header that points at its directory: an "ITSP" header
// followed by fixed-size listing chunks ("PMGL"), chained from the first to the last, each
// holding entries of name, content section, offset and length.

// Variable-length number: seven bits per byte, most significant first, high bit = more.
std::optional<quint64> EncInt(const QByteArray& b, qint64& at, qint64 end) {
    // The bytes 0x81 0x05 give (1 << 7) | 5 = 133. The position moves past each byte used, also
    // when decoding fails.
    quint64 value = 0;
    // Nine groups of seven bits make 63, which still fit in quint64; a ninth byte with its high
    // bit set counts as a failure.
    for (int i = 0; i < 9 && at < end; ++i) {
        const auto byte = static_cast<unsigned char>(b[at++]);
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

quint32 U32(const QByteArray& b, qint64 at) {
    // Plain char may be signed, and bytes from 0x80 up would then spread their sign into the
    // higher bits.
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint64 U64(const QByteArray& b, qint64 at) { return quint64(U32(b, at)) | quint64(U32(b, at + 4)) << 32; }

ChmDirectory ReadChmDirectory(const QByteArray& file) {
    ChmDirectory dir;
    const qint64 size = file.size();
    if (size < 0x58 || !file.startsWith("ITSF")) {
        dir.error = QStringLiteral("no ITSF header");
        return dir;
    }
    dir.version = U32(file, 4);
    dir.headerLength = U32(file, 8);
    const quint64 dirOffset = U64(file, 0x48);
    const quint64 dirLength = U64(file, 0x50);
    if (dirOffset + 0x54 > quint64(size) || dirOffset + dirLength > quint64(size) ||
        file.mid(qint64(dirOffset), 4) != "ITSP") {
        dir.error = QStringLiteral("directory header missing or outside the file");
        return dir;
    }
    const qint64 itsp = qint64(dirOffset);
    const quint32 itspLength = U32(file, itsp + 8);
    const quint32 chunkSize = U32(file, itsp + 0x10);
    // Kept signed because a negative chunk number ends the chain: 0xFFFFFFFF is read as -1.
    const auto firstListing = static_cast<qint32>(U32(file, itsp + 0x20));
    const quint32 chunkCount = U32(file, itsp + 0x2C);
    // The minimum of 0x20 keeps chunkSize - 0x14 below from wrapping, and the product is taken in
    // 64 bits because two 32-bit factors can overflow.
    if (chunkSize < 0x20 || chunkCount == 0 || itspLength + quint64(chunkSize) * chunkCount > dirLength) {
        dir.error = QStringLiteral("implausible directory header");
        return dir;
    }

    qint32 chunk = firstListing;
    for (quint32 visited = 0; chunk >= 0; ++visited) {
        // A chain without repeats visits at most chunkCount chunks, so one that loops back on
        // itself ends here.
        if (visited >= chunkCount || quint32(chunk) >= chunkCount) {
            dir.error = QStringLiteral("broken chain of listing chunks");
            return dir;
        }
        const qint64 start = itsp + itspLength + qint64(chunk) * chunkSize;
        if (file.mid(start, 4) != "PMGL") {
            dir.error = QStringLiteral("listing chunk %1 has no PMGL signature").arg(chunk);
            return dir;
        }
        const quint32 freeSpace = U32(file, start + 4);
        if (freeSpace > chunkSize - 0x14) {
            dir.error = QStringLiteral("listing chunk %1 overflows").arg(chunk);
            return dir;
        }
        // Entries fill the chunk from 0x14 up to its free tail: a chunk of 0x1000 bytes with 0x100
        // free ends its entries at 0xF00.
        const qint64 end = start + chunkSize - freeSpace;
        qint64 at = start + 0x14;
        while (at < end) {
            const auto nameLength = EncInt(file, at, end);
            if (!nameLength || at + qint64(*nameLength) > end) {
                dir.error = QStringLiteral("bad entry in listing chunk %1").arg(chunk);
                return dir;
            }
            dir.names << QString::fromUtf8(file.mid(at, qint64(*nameLength)));
            at += qint64(*nameLength);
            // The three values are not kept, but they have to be decoded because their lengths
            // vary and the next name starts right after them.
            for (int field = 0; field < 3; ++field) {  // section, offset, length
                if (!EncInt(file, at, end)) {
                    dir.error = QStringLiteral("bad entry in listing chunk %1").arg(chunk);
                    return dir;
                }
            }
        }
        chunk = static_cast<qint32>(U32(file, start + 0x10));
    }
    return dir;
}

}  // namespace help_file_tests
