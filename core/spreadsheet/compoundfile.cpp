// Laid out in one pass: header, FAT, DIFAT, directory, mini FAT, mini stream,
// then the stream's own sectors, each chain contiguous.
#include "core/spreadsheet/compoundfile.h"

#include <QtEndian>
#include <stdexcept>

namespace sirmon {

namespace {

constexpr int SectorSize = 512;
constexpr int MiniSectorSize = 64;
constexpr quint32 MiniStreamCutoff = 4096;
constexpr int HeaderFatEntries = 109;
constexpr int EntriesPerSector = SectorSize / 4;
// The last of a DIFAT sector's 128 entries chains to the next DIFAT sector, which leaves 127 FAT
// sector numbers.
constexpr int FatNumbersPerDifatSector = EntriesPerSector - 1;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 NoStream = 0xFFFFFFFF;

// Rounds up: 1000 bytes in 64-byte mini sectors take 16, and 0 bytes take 0.
int sectorsFor(qint64 bytes, int size)
{
    return int((bytes + size - 1) / size);
}

void put16(QByteArray &b, qsizetype at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A 128-byte directory entry.
QByteArray dirEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    if (name.isEmpty()) {  // unused entry: all zero but the three links
        put32(e, 0x44, NoStream);
        put32(e, 0x48, NoStream);
        put32(e, 0x4C, NoStream);
        return e;
    }
    // The name goes in as UTF-16LE. The zero-filled entry already holds the terminating null,
    // which the length at 0x40 counts: "Workbook" gives 2 * 9 = 18 bytes.
    for (qsizetype i = 0; i < name.size(); ++i)
        put16(e, 2 * i, name[i].unicode());
    put16(e, 0x40, quint16(2 * (name.size() + 1)));
    e[0x42] = char(type);
    e[0x43] = 1;  // black
    put32(e, 0x44, NoStream);
    put32(e, 0x48, NoStream);
    // The root passes 1, the stream's entry, as its child; the stream itself passes NoStream.
    put32(e, 0x4C, child);
    put32(e, 0x74, start);
    put32(e, 0x78, size);
    return e;
}

} // namespace

QByteArray compoundFileWithStream(const QString &streamName, const QByteArray &stream)
{
    if (streamName.isEmpty() || streamName.size() > 31)
        throw std::invalid_argument("compound file stream name must have 1 to 31 characters");
    if (quint64(stream.size()) > 0x7FFFFFFFu)
        throw std::invalid_argument("compound file stream too large");

    // An empty stream uses neither kind of sector: it gets no stream sectors, and its entry starts
    // at EndOfChain.
    const bool mini = !stream.isEmpty() && quint32(stream.size()) < MiniStreamCutoff;
    const int miniSectors = mini ? sectorsFor(stream.size(), MiniSectorSize) : 0;
    // For a 1000-byte stream: 16 mini sectors, whose 64-byte mini FAT fits one sector, and a
    // 1024-byte mini stream in 2 sectors.
    const int miniFatSectors = mini ? sectorsFor(qint64(miniSectors) * 4, SectorSize) : 0;
    const int miniStreamSectors = mini ? sectorsFor(qint64(miniSectors) * MiniSectorSize, SectorSize) : 0;
    const int streamSectors = mini ? 0 : sectorsFor(stream.size(), SectorSize);
    const int dirSectors = 1;
    const int others = dirSectors + miniFatSectors + miniStreamSectors + streamSectors;

    // The FAT covers every sector, its own and the DIFAT's included.
    int fatSectors = 1;
    int difatSectors = 0;
    // Adding FAT sectors can add DIFAT sectors, which the FAT must also map, so the count grows
    // until 128 entries per FAT sector cover everything. A 100000-byte stream needs 196 sectors
    // plus the directory, 197 others in all, and 2 FAT sectors, since 256 >= 199.
    for (;;) {
        difatSectors = fatSectors > HeaderFatEntries
                           ? sectorsFor(fatSectors - HeaderFatEntries, FatNumbersPerDifatSector)
                           : 0;
        if (qint64(fatSectors) * EntriesPerSector >= others + fatSectors + difatSectors)
            break;
        ++fatSectors;
    }
    // Sectors are numbered from 0 after the header: FAT first, then DIFAT, directory, mini FAT,
    // mini stream and the stream.
    const quint32 firstDifat = quint32(fatSectors);
    const quint32 dirStart = firstDifat + quint32(difatSectors);
    const quint32 miniFatStart = dirStart + dirSectors;
    const quint32 miniStreamStart = miniFatStart + quint32(miniFatSectors);
    const quint32 streamStart = miniStreamStart + quint32(miniStreamSectors);
    const int totalSectors = fatSectors + difatSectors + others;

    QByteArray file(qsizetype(SectorSize) * (1 + totalSectors), '\0');
    // Sector n starts after the 512-byte header.
    auto sector = [&](quint32 n) { return qsizetype(SectorSize) * (1 + n); };

    // Header.
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The compound file signature, followed by the minor version, major version 3, the byte-order
    // mark and the sector shifts 9 and 6, which give 512 and 64 bytes.
    std::copy(signature, signature + 8, file.begin());
    put16(file, 0x18, 0x003E);
    put16(file, 0x1A, 0x0003);
    put16(file, 0x1C, 0xFFFE);
    put16(file, 0x1E, 9);
    put16(file, 0x20, 6);
    put32(file, 0x2C, quint32(fatSectors));
    put32(file, 0x30, dirStart);
    put32(file, 0x38, MiniStreamCutoff);
    put32(file, 0x3C, mini ? miniFatStart : EndOfChain);
    put32(file, 0x40, quint32(miniFatSectors));
    put32(file, 0x44, difatSectors ? firstDifat : EndOfChain);
    put32(file, 0x48, quint32(difatSectors));
    // The FAT sectors are 0 to fatSectors - 1, so the header's entry i is simply i while i is
    // below the count; the remaining entries are free.
    for (int i = 0; i < HeaderFatEntries; ++i)
        put32(file, 0x4C + 4 * i, i < fatSectors ? quint32(i) : FreeSect);

    // DIFAT: the FAT sectors beyond the header's, 127 to a sector, chained.
    for (int d = 0; d < difatSectors; ++d) {
        const qsizetype at = sector(firstDifat + quint32(d));
        for (int i = 0; i < FatNumbersPerDifatSector; ++i) {
            const int fat = HeaderFatEntries + d * FatNumbersPerDifatSector + i;
            put32(file, at + 4 * i, fat < fatSectors ? quint32(fat) : FreeSect);
        }
        put32(file, at + 4 * FatNumbersPerDifatSector,
              d + 1 < difatSectors ? firstDifat + quint32(d) + 1 : EndOfChain);
    }

    // FAT.
    auto setFat = [&](quint32 n, quint32 v) {
        put32(file, sector(n / EntriesPerSector) + 4 * (n % EntriesPerSector), v);
    };
    // Every entry starts free, including those past the last sector; FAT and DIFAT sectors are
    // then marked as such.
    for (int n = 0; n < fatSectors * EntriesPerSector; ++n)
        setFat(quint32(n), FreeSect);
    for (int n = 0; n < fatSectors; ++n)
        setFat(quint32(n), FatSect);
    for (int n = 0; n < difatSectors; ++n)
        setFat(firstDifat + quint32(n), DifSect);
    // Marks `count` consecutive sectors as one chain. A count of 0 writes nothing, as happens for
    // the stream's sectors in the mini case.
    auto chain = [&](quint32 start, int count) {
        for (int i = 0; i < count; ++i)
            setFat(start + quint32(i), i + 1 < count ? start + quint32(i) + 1 : EndOfChain);
    };
    chain(dirStart, dirSectors);
    chain(miniFatStart, miniFatSectors);
    chain(miniStreamStart, miniStreamSectors);
    chain(streamStart, streamSectors);

    // Directory: the root, the stream, two unused entries.
    const qsizetype dir = sector(dirStart);
    // The root holds the mini stream. Its size is the mini sectors rounded up to 64 bytes, 1024
    // for a 1000-byte stream, and it gets EndOfChain with size 0 when there is no mini stream.
    const QByteArray root = dirEntry(QStringLiteral("Root Entry"), 5, 1,
                                     mini ? miniStreamStart : EndOfChain,
                                     quint32(miniSectors * MiniSectorSize));
    // A mini stream starts at mini sector 0; a regular one starts at streamStart.
    const QByteArray entry = dirEntry(streamName, 2, NoStream,
                                      mini ? 0 : (streamSectors ? streamStart : EndOfChain),
                                      quint32(stream.size()));
    file.replace(dir, 128, root);
    file.replace(dir + 128, 128, entry);
    // Two unused entries fill the directory sector's four 128-byte slots.
    file.replace(dir + 256, 128, dirEntry({}, 0, 0, 0, 0));
    file.replace(dir + 384, 128, dirEntry({}, 0, 0, 0, 0));

    if (mini) {
        const qsizetype fatAt = sector(miniFatStart);
        // The mini FAT chains mini sectors 0, 1, 2 and so on to the last, which ends the chain;
        // the remaining entries of its sector are free.
        for (int i = 0; i < miniFatSectors * EntriesPerSector; ++i)
            put32(file, fatAt + 4 * i,
                  i < miniSectors ? (i + 1 < miniSectors ? quint32(i + 1) : EndOfChain) : FreeSect);
        std::copy(stream.begin(), stream.end(), file.begin() + sector(miniStreamStart));
    } else {
        std::copy(stream.begin(), stream.end(), file.begin() + sector(streamStart));
    }
    return file;
}

} // namespace sirmon
