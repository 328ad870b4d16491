// Spreadsheet files checked three ways: bytes against hand-computed fixtures, a
// record walk and compound-file reader written here from the format rules, and
// Debian's xlrd and olefile (tests/core/xlscheck.py) as outside readers.
#include "core/spreadsheet/compoundfile.h"
#include "core/spreadsheet/xlsinstances.h"
#include "core/spreadsheet/xlswrite.h"
#include "core/datefmt.h"
#include "core/globals.h"
#include "tests/support/testenv.h"
#include "tests/support/xlscheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace sirmon;

// Long texts are shown by their start and length.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.left(40).toStdString() << (s.size() > 40 ? "...\" (" : "\" (") << s.size() << ')';
}

namespace {

// --- Record walk -----------------------------------------------------------

struct Record {
    // Record type, from the first two little-endian bytes of the header.
    quint16 number;
    // The record's data without its 4-byte header.
    QByteArray body;
    qsizetype offset;  // of the record header in the stream
};

// Splits a stream into records, each a 2-byte type and a 2-byte body size followed by the body. A
// size that runs past the end fails the test, while mid still cuts the body short. A tail of fewer
// than four bytes fails the final check, so trailing garbage cannot pass silently.
std::vector<Record> walk(const QByteArray &stream)
{
    std::vector<Record> out;
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        const quint16 number = qFromLittleEndian<quint16>(stream.constData() + at);
        const quint16 size = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        EXPECT_LE(at + 4 + size, stream.size()) << "record " << number << " runs past the stream";
        out.push_back({number, stream.mid(at + 4, size), at});
        at += 4 + size;
    }
    EXPECT_EQ(at, stream.size()) << "stream ends inside a record header";
    return out;
}

// Types of the records from index from onward, at most count of them. The loop stops at the end of
// the list, so a short file gives a shorter vector and the comparison fails instead of reading out
// of range.
std::vector<quint16> numbers(const std::vector<Record> &records, std::size_t from, std::size_t count)
{
    std::vector<quint16> out;
    for (std::size_t i = from; i < from + count && i < records.size(); ++i)
        out.push_back(records[i].number);
    return out;
}

// Records of one type in stream order, so .at(i) picks the i-th occurrence and throws if there are
// too few.
std::vector<Record> only(const std::vector<Record> &records, quint16 number)
{
    std::vector<Record> out;
    for (const Record &r : records) {
        if (r.number == number)
            out.push_back(r);
    }
    return out;
}

// Reads past the end give 0 (and fail the test): a broken file must not crash it.
quint16 u16(const QByteArray &b, qsizetype at)
{
    // The bounds check runs before the read, so a bad offset both fails the test and yields 0.
    EXPECT_TRUE(at >= 0 && at + 2 <= b.size()) << "read at " << at << " of " << b.size();
    return at >= 0 && at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    EXPECT_TRUE(at >= 0 && at + 4 <= b.size()) << "read at " << at << " of " << b.size();
    return at >= 0 && at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

// fromHex skips characters that are not hex digits, so fixtures can be written with spaces between
// fields.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// --- Compound-file reader ----------------------------------------------------

struct CompoundRead {
    // Empty on success; otherwise the first problem found, with the other fields holding what had
    // been read up to then.
    QString error;
    // Name of the root's child entry, the only stream this reader follows.
    QString streamName;
    QByteArray stream;
    // Set when the stream is below the header's size cutoff and was read through the mini stream.
    bool inMiniStream = false;
    // FAT sector count from the header, kept so tests can see that a large file needed more than
    // the header's 109 slots.
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
};

// Reads a compound file with 512-byte sectors and 64-byte mini sectors and returns its one stream.
// It gathers the FAT sector numbers from the header and then from the DIFAT chain, and
// concatenates those sectors into one FAT. It then follows the directory chain to the root's child
// entry and reads that stream's chain. The chain goes through the FAT, or, for small streams,
// through the mini FAT over the mini stream.
CompoundRead readCompound(const QByteArray &file)
{
    CompoundRead r;
    // Value of a table entry that ends a chain.
    constexpr quint32 endOfChain = 0xFFFFFFFE;
    // Stores the reason and returns the partial result, so each check can simply return fail(...).
    auto fail = [&](const QString &why) {
        r.error = why;
        return r;
    };
    if (file.size() < 512 || file.left(8) != hex("d0cf11e0a1b11ae1"))
        return fail(QStringLiteral("no compound-file signature"));
    // Both sizes are stored as powers of two: 2^9 = 512 and 2^6 = 64.
    if (u16(file, 0x1E) != 9 || u16(file, 0x20) != 6)
        return fail(QStringLiteral("sector sizes are not 512 and 64"));
    // Everything after the 512-byte header must be whole sectors, so sector n starts at byte 512 +
    // 512·n; a 3072-byte file has 5 sectors.
    if ((file.size() - 512) % 512 != 0)
        return fail(QStringLiteral("file is not whole sectors"));
    const quint32 sectors = quint32((file.size() - 512) / 512);
    auto sectorData = [&](quint32 n) { return file.mid(512 + qsizetype(n) * 512, 512); };
    r.fatSectors = u32(file, 0x2C);
    r.difatSectors = u32(file, 0x48);
    std::vector<quint32> fatList;
    // The header holds at most 109 FAT sector numbers, starting at 0x4C; any further ones come
    // from DIFAT sectors.
    for (quint32 i = 0; i < std::min<quint32>(r.fatSectors, 109); ++i)
        fatList.push_back(u32(file, 0x4C + 4 * i));
    quint32 difat = u32(file, 0x44);
    // Each DIFAT sector holds 127 FAT sector numbers, and its last 4 bytes give the next DIFAT
    // sector.
    for (quint32 d = 0; d < r.difatSectors; ++d) {
        if (difat >= sectors)
            return fail(QStringLiteral("DIFAT chain leaves the file"));
        const QByteArray s = sectorData(difat);
        // Reading stops once fatSectors numbers are collected, so the unused slots of the last
        // DIFAT sector are ignored.
        for (int i = 0; i < 127 && fatList.size() < r.fatSectors; ++i)
            fatList.push_back(u32(s, 4 * i));
        difat = u32(s, 4 * 127);
    }
    if (fatList.size() != r.fatSectors)
        return fail(QStringLiteral("FAT sector list incomplete"));
    QByteArray fat;
    // Every FAT sector must lie inside the file. Joined together, they form one table of 4-byte
    // next-link entries, 128 per sector.
    for (quint32 s : fatList) {
        if (s >= sectors)
            return fail(QStringLiteral("FAT sector outside the file"));
        fat += sectorData(s);
    }
    // Follows a chain from start through table, appending read(n) for each link. It returns false
    // when a link has no entry in the table, or when the chain runs longer than limit links, which
    // a cycle would do.
    auto chain = [&](quint32 start, const QByteArray &table, auto read, quint32 limit,
                     QByteArray &out) -> bool {
        quint32 n = start;
        for (quint32 steps = 0; n != endOfChain; ++steps) {
            // A valid chain cannot visit more links than there are units, so exceeding limit means
            // a loop.
            if (steps > limit || qsizetype(n) * 4 + 4 > table.size())
                return false;
            out += read(n);
            n = u32(table, qsizetype(n) * 4);
        }
        return true;
    };
    QByteArray dir;
    // The directory's first sector is given in the header at 0x30; its entries are 128 bytes each.
    if (!chain(u32(file, 0x30), fat, sectorData, sectors, dir))
        return fail(QStringLiteral("directory chain broken"));
    const QByteArray root = dir.left(128);
    const quint32 child = u32(root, 0x4C);
    // The root is entry 0; its type byte at 0x42 must be 5, and its child number at 0x4C must
    // point inside the directory read.
    if (root[0x42] != 5 || qsizetype(child) * 128 + 128 > dir.size())
        return fail(QStringLiteral("root entry wrong"));
    const QByteArray entry = dir.mid(qsizetype(child) * 128, 128);
    // Names are UTF-16, with their byte length at 0x40 counting the terminator: a stored 18 gives
    // 18 / 2 − 1 = 8 characters.
    r.streamName = QString::fromUtf16(reinterpret_cast<const char16_t *>(entry.constData()),
                                      u16(entry, 0x40) / 2 - 1);
    const quint32 size = u32(entry, 0x78);
    const quint32 start = u32(entry, 0x74);
    // Streams smaller than the cutoff in the header at 0x38 live in the mini stream. That mini
    // stream is itself a normal chain starting at the root entry's start sector, and the mini
    // FAT's chain starts at the sector given at 0x3C.
    if (size < u32(file, 0x38)) {
        r.inMiniStream = true;
        QByteArray miniStream, miniFat;
        if (!chain(u32(root, 0x74), fat, sectorData, sectors, miniStream)
            || !chain(u32(file, 0x3C), fat, sectorData, sectors, miniFat))
            return fail(QStringLiteral("mini stream chains broken"));
        // Mini sector n is the 64 bytes at 64·n inside the assembled mini stream.
        auto mini = [&](quint32 n) { return miniStream.mid(qsizetype(n) * 64, 64); };
        // The limit is the number of mini sectors, which bounds any valid mini chain.
        if (!chain(start, miniFat, mini, quint32(miniStream.size() / 64), r.stream))
            return fail(QStringLiteral("mini chain broken"));
    } else if (!chain(start, fat, sectorData, sectors, r.stream)) {
        return fail(QStringLiteral("stream chain broken"));
    }
    // Chains hold whole sectors, so the stream is cut to the entry's size: 3000 bytes read as six
    // 512-byte sectors, 3072 bytes, are cut to 3000.
    if (quint32(r.stream.size()) < size)
        return fail(QStringLiteral("stream shorter than its entry says"));
    r.stream.truncate(size);
    return r;
}

// --- Files and the outside readers ---------------------------------------------

QByteArray readFile(const QString &path)
{
    // An unreadable file gives an empty array, which readCompound rejects for being under 512
    // bytes.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

using testenv::xlrdCheck;

// The workbook stream by our reader, which must agree with olefile's.
QByteArray workbookStream(const QString &path, const QJsonObject &check)
{
    // The SHA-256 of the stream read here must match the hash from the outside check, so both
    // readers extracted the same bytes.
    const CompoundRead r = readCompound(readFile(path));
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(check[QStringLiteral("stream_sha256")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(r.stream, QCryptographicHash::Sha256).toHex()));
    return r.stream;
}

QJsonObject sheet(const QJsonObject &check, int i)
{
    return check[QStringLiteral("sheets")].toArray().at(i).toObject();
}

// Cells are indexed by row, then column. An index out of range gives an undefined QJsonValue and
// so an empty object, failing the comparison instead of crashing.
QJsonObject cell(const QJsonObject &check, int row, int col, int sheetIndex = 0)
{
    return sheet(check, sheetIndex)[QStringLiteral("cells")].toArray().at(row).toArray().at(col).toObject();
}

QStringList stringList(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out << x.toString();
    return out;
}

// The shared strings, read across CONTINUE records by the format's rules. A
// continuing part must start with its option byte and end on a character.
struct SstRead {
    // Texts in table order, which is the index a label refers to.
    QStringList texts;
    std::vector<int> options;  // of each text's first part
    // The two counts that open the SST body, at offsets 0 and 4; unique sets how many texts are
    // read.
    quint32 total = 0, unique = 0;
    QString error;
};

// Collects the SST body (0x00FC) and the continuation bodies (0x003C) right after it, then reads
// unique texts. Each text is a 2-byte character count, an option byte whose low bit picks 2-byte
// characters, and the characters. When a text's characters cross into the next part, that part
// starts with its own option byte, which may switch the width. A split header, a split character,
// a stray option value or leftover bytes set error.
SstRead readSst(const std::vector<Record> &records)
{
    SstRead r;
    std::vector<QByteArray> parts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].number == 0x00FC) {
            parts.push_back(records[i].body);
            for (std::size_t j = i + 1; j < records.size() && records[j].number == 0x003C; ++j)
                parts.push_back(records[j].body);
            break;
        }
    }
    if (parts.empty()) {
        r.error = QStringLiteral("no SST");
        return r;
    }
    r.total = u32(parts[0], 0);
    r.unique = u32(parts[0], 4);
    std::size_t part = 0;
    qsizetype pos = 8;
    for (quint32 s = 0; s < r.unique; ++s) {
        // A text that starts at a part boundary begins at byte 0 of the next part; only characters
        // continued mid-text get a leading option byte.
        if (pos == parts[part].size()) {
            ++part;
            pos = 0;
        }
        // The count and option byte, 3 bytes, must lie in one part.
        if (part >= parts.size() || pos + 3 > parts[part].size()) {
            r.error = QStringLiteral("string header split or missing at text %1").arg(s);
            return r;
        }
        const int count = u16(parts[part], pos);
        int option = quint8(parts[part][pos + 2]);
        r.options.push_back(option);
        pos += 3;
        QString text;
        while (text.size() < count) {
            if (pos == parts[part].size()) {
                ++part;
                if (part >= parts.size() || parts[part].isEmpty()) {
                    r.error = QStringLiteral("text %1 runs past the table").arg(s);
                    return r;
                }
                option = quint8(parts[part][0]);
                // Any value above 1 here is taken as a missing option byte, since the reader
                // expects 0 or 1.
                if (option > 1) {
                    r.error = QStringLiteral("continuing part of text %1 has no option byte").arg(s);
                    return r;
                }
                pos = 1;
            }
            const int charSize = option ? 2 : 1;
            // With 2-byte characters, 5 bytes left give avail 2 and one stray byte. If more
            // characters are still needed, that stray byte means a character was split across
            // parts.
            const qsizetype avail = (parts[part].size() - pos) / charSize;
            const qsizetype take = std::min<qsizetype>(avail, count - text.size());
            if (take < count - text.size() && (parts[part].size() - pos) % charSize != 0) {
                r.error = QStringLiteral("text %1 split inside a character").arg(s);
                return r;
            }
            for (qsizetype k = 0; k < take; ++k) {
                // One-byte characters are Latin-1, widened to one UTF-16 unit each.
                text += option ? QChar(u16(parts[part], pos + 2 * k))
                               : QChar(char16_t(quint8(parts[part][pos + k])));
            }
            pos += take * charSize;
        }
        r.texts << text;
    }
    // After the last text, the reader must stand at the end of the last part; trailing bytes or an
    // unused continuation are reported.
    if (part + 1 != parts.size() || pos != parts[part].size())
        r.error = QStringLiteral("bytes left after the last text");
    return r;
}

class XlsWrite : public ::testing::Test {
protected:
    // Each test writes into its own fresh directory and starts and ends with default date formats,
    // since the formats written into a file follow the current date format code.
    void SetUp() override
    {
        resetDateFormats();
        dir = testenv::freshDir(QStringLiteral("xls"));
    }
    void TearDown() override { resetDateFormats(); }
    QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
    QString dir;
};

// The viewer's file of the examples.
void writeViewerExample(XlsWriter &w, const QString &file)
{
    w.fileName = file;
    w.openFile();
    // Arguments run column, row, format index and value: these fill row 0 with "a", "b", "a". The
    // empty text in column 3 writes no label, so the sheet reads as three columns.
    w.writeString(0, 0, 2, QStringLiteral("a"));
    w.writeString(1, 0, 2, QStringLiteral("b"));
    w.writeString(2, 0, 2, QStringLiteral("a"));
    w.writeString(3, 0, 2, QString());
    // Format -1 gives XF 15, and format n gives XF 16 + n, as the read-back indexes show, with 2
    // giving 18.
    w.writeNumber(0, 1, -1, 1.5);
    w.writeNumber(1, 1, 2, 2.5);
    w.closeFile();
}

} // namespace

TEST_F(XlsWrite, ViewerWorkbookReadsBackAndHoldsTheRecordsInOrder)
{
    auto w = makeViewerXlsWriter();
    std::map<quint16, int> seen;
    // Counts each type the writer announces; the walk below must find exactly the same counts.
    w->onWriteData = [&](quint16 number, QByteArrayView) { ++seen[number]; };
    const QString file = path(QStringLiteral("viewer.xls"));
    writeViewerExample(*w, file);
    // closeFile leaves the writer closed.
    EXPECT_FALSE(w->fileIsOpen());

    const QByteArray bytes = readFile(file);
    EXPECT_EQ(bytes.left(8), hex("d0cf11e0a1b11ae1"));
    const QJsonObject c = xlrdCheck(file);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(stringList(c[QStringLiteral("streams")]), QStringList{QStringLiteral("Workbook")});
    // xlrd reports BIFF8 as 80 and the stream is named "Workbook".
    EXPECT_EQ(c[QStringLiteral("biff_version")].toInt(), 80);
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("ncols")].toInt(), 3);
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("nrows")].toInt(), 2);
    for (int col = 0; col < 3; ++col)
        EXPECT_EQ(cell(c, 0, col)[QStringLiteral("v")].toString(), col == 1 ? "b" : "a");
    EXPECT_EQ(cell(c, 1, 0)[QStringLiteral("v")].toDouble(), 1.5);
    EXPECT_EQ(cell(c, 1, 1)[QStringLiteral("v")].toDouble(), 2.5);
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("xf")].toInt(), 18);
    EXPECT_EQ(cell(c, 1, 0)[QStringLiteral("xf")].toInt(), 15);
    EXPECT_EQ(cell(c, 1, 1)[QStringLiteral("xf")].toInt(), 18);
    // Format 0: bold font (index 5), white solid fill.
    const QJsonObject xf16 = c[QStringLiteral("xfs")].toArray().at(16).toObject();
    // Fill pattern 1 is solid, and pattern colour 9 is the white named in the comment above.
    EXPECT_EQ(xf16[QStringLiteral("fill_pattern")].toInt(), 1);
    EXPECT_EQ(xf16[QStringLiteral("pattern_colour")].toInt(), 9);
    // A reader sees the bold font as bold, the default one as not.
    const QJsonArray readFonts = c[QStringLiteral("fonts")].toArray();
    const QJsonObject bold = readFonts.at(xf16[QStringLiteral("font")].toInt()).toObject();
    EXPECT_EQ(bold[QStringLiteral("weight")].toInt(), 700);
    EXPECT_EQ(bold[QStringLiteral("bold")].toInt(), 1);
    EXPECT_EQ(readFonts.at(0).toObject()[QStringLiteral("bold")].toInt(), 0);

    const QByteArray stream = workbookStream(file, c);
    const std::vector<Record> records = walk(stream);
    std::map<quint16, int> walked;
    for (const Record &r : records)
        ++walked[r.number];
    // A record written without the callback, or a callback without a record, changes a count and
    // fails this.
    EXPECT_EQ(seen, walked) << "OnWriteData runs once before every record";

    // Expected order of the workbook globals; repeated types are added by count, such as 20 XF
    // records (0x00E0) and 6 font records (0x0031).
    std::vector<quint16> globals = {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013,
                                    0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA};
    globals.insert(globals.end(), 9, 0x041E);
    globals.insert(globals.end(), 20, 0x00E0);
    globals.insert(globals.end(), 6, 0x0031);
    globals.insert(globals.end(), 6, 0x0293);
    globals.insert(globals.end(), {0x0092, 0x0160, 0x0085, 0x008C, 0x00FC, 0x000A});
    EXPECT_EQ(numbers(records, 0, globals.size()), globals);
    // Records that open the first sheet, up to the one before its first cell.
    const std::vector<quint16> sheetStart = {0x0809, 0x005E, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F,
                                             0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x008C, 0x0081, 0x0014,
                                             0x0015, 0x0083, 0x0084, 0x00A1, 0x0016, 0x0017, 0x0000, 0x0055,
                                             0x0200};
    EXPECT_EQ(numbers(records, globals.size(), sheetStart.size()), sheetStart);
    const std::size_t cells = globals.size() + sheetStart.size();
    // Nine are asked for but only eight remain, so the shorter vector also proves nothing follows
    // the sheet's final record, as the size check repeats.
    EXPECT_EQ(numbers(records, cells, 9),
              (std::vector<quint16>{0x00FD, 0x00FD, 0x00FD, 0x0203, 0x0203, 0x023E, 0x001D, 0x000A}));
    ASSERT_EQ(records.size(), cells + 8);

    // Hand-computed bodies.
    const Record boundSheet = only(records, 0x0085).at(0);
    // Body byte 0 of the sheet's entry in the globals is the stream offset of the sheet's first
    // record, so the offset is checked against the bytes found there.
    EXPECT_EQ(stream.mid(u32(boundSheet.body, 0), 8), hex("0908100000061000"));
    EXPECT_EQ(boundSheet.body.mid(4), hex("0000 06 00 536865657431"));
    EXPECT_EQ(only(records, 0x00FC).at(0).body, hex("02000000 02000000 0100 00 61 0100 00 62"));
    const std::vector<Record> labels = only(records, 0x00FD);
    EXPECT_EQ(labels.at(0).body, hex("0000 0000 1200 00000000"));
    EXPECT_EQ(labels.at(1).body, hex("0000 0100 1200 01000000"));
    EXPECT_EQ(labels.at(2).body, hex("0000 0200 1200 00000000"));
    EXPECT_EQ(only(records, 0x0203).at(0).body, hex("0100 0000 0f00 000000000000f83f"));
    EXPECT_EQ(only(records, 0x0203).at(1).body, hex("0100 0100 1200 0000000000000440"));
    const std::vector<Record> xfs = only(records, 0x00E0);
    // The bodies below are fixed bytes checked one for one, so any change to field order, width or
    // default values in the writer shows up here.
    EXPECT_EQ(xfs.at(0).body, hex("00000000f5ff200000000000000000000000c020"));
    EXPECT_EQ(xfs.at(1).body, hex("0100 0000 f5ff 20 00 00 f4 00000000 00000000 c020"));
    EXPECT_EQ(xfs.at(15).body, hex("000000000100200000000000000000000000c020"));
    // font 5, General, locked; bottom; number, font, alignment and fill used;
    // solid pattern in white (9) over 65.
    EXPECT_EQ(xfs.at(16).body, hex("0500 0000 0100 20 00 00 5c 00000000 00000004 8920"));
    EXPECT_EQ(xfs.at(17).body, hex("0600 0000 0100 20 00 00 5c 00000000 00000004 8920"));
    const std::vector<Record> fonts = only(records, 0x0031);
    EXPECT_EQ(fonts.at(0).body, hex("c800 0000 0800 9001 0000 00 00 00 00 05 01 4100 7200 6900 6100 6c00"));
    EXPECT_EQ(fonts.at(4).body.left(8), hex("c800 0100 0800 bc02"));  // bold: option bit 0 and weight 700
    EXPECT_EQ(only(records, 0x0042).at(0).body, hex("b004"));
    EXPECT_EQ(only(records, 0x013D).at(0).body, hex("0100"));
    const QByteArray palette = only(records, 0x0092).at(0).body;
    // The palette body must have exactly this length, with its first, 40th and last bytes fixed.
    ASSERT_EQ(palette.size(), 228);
    EXPECT_EQ(palette.left(10), hex("3800 00000000 ffffff00"));
    EXPECT_EQ(palette.mid(2 + 4 * (47 - 8), 4), hex("e3e3e300"));
    EXPECT_EQ(palette.right(2), hex("8bc0"));
    const QByteArray window2 = only(records, 0x023E).at(0).body;
    EXPECT_EQ(window2, hex("b606 0000 0000 0000 0000 0000 0000 00000000"));
    EXPECT_EQ(only(records, 0x001D).at(0).body, hex("03 0000 0000 0000 0100 0000 0000 00 00"));
    EXPECT_EQ(only(records, 0x00A1).at(0).body,
              hex("0000 2e00 0100 0100 0100 0200 52ca 1200 0000000000000000 0000000000000000 0000"));
    // This record's body is 256 zero bytes.
    EXPECT_EQ(only(records, 0x0000).at(0).body, QByteArray(256, '\0'));
    EXPECT_EQ(only(records, 0x0200).at(0).body, hex("00000000 01000000 0000 0100 0000"));
}

TEST_F(XlsWrite, SecondSheetWithoutCellsKeepsItsHeaderAndTail)
{
    auto w = makeViewerXlsWriter();
    w->sheets = QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2")};
    w->fileName = path(QStringLiteral("two.xls"));
    w->writeGlobalData = true;  // the caller starts the first sheet
    w->openFile();
    // With writeGlobalData set, openFile writes only the globals and sheetIndex stays -1 until
    // nextSheet starts sheet 0.
    EXPECT_EQ(w->sheetIndex(), -1);
    w->nextSheet();
    EXPECT_EQ(w->sheetIndex(), 0);
    w->writeString(0, 0, 0, QStringLiteral("x"));
    w->closeFile();

    const QJsonObject c = xlrdCheck(w->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    ASSERT_EQ(c[QStringLiteral("sheets")].toArray().size(), 2);
    EXPECT_EQ(sheet(c, 1)[QStringLiteral("name")].toString(), "Sheet2");
    EXPECT_EQ(sheet(c, 1)[QStringLiteral("nrows")].toInt(), 0);
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toString(), "x");

    const QByteArray stream = workbookStream(w->fileName, c);
    const std::vector<Record> records = walk(stream);
    const std::vector<Record> bounds = only(records, 0x0085);
    ASSERT_EQ(bounds.size(), 2u);
    std::vector<std::vector<quint16>> sheets;
    for (const Record &b : bounds) {
        const quint32 offset = u32(b.body, 0);
        // Each entry's offset must point at a sheet's first record, including the second sheet,
        // which has no cells.
        EXPECT_EQ(stream.mid(offset, 8), hex("0908100000061000"));
        std::vector<quint16> kinds;
        // From that offset, it collects the sheet's first, window (0x023E) and two closing record
        // types up to the first 0x000A. Each sheet's frame is therefore checked on its own.
        for (const Record &r : records) {
            if (r.offset < qsizetype(offset))
                continue;
            if (r.number == 0x0809 || r.number == 0x023E || r.number == 0x001D || r.number == 0x000A)
                kinds.push_back(r.number);
            if (r.number == 0x000A)
                break;
        }
        sheets.push_back(kinds);
    }
    const std::vector<quint16> frame = {0x0809, 0x023E, 0x001D, 0x000A};
    EXPECT_EQ(sheets.at(0), frame);
    EXPECT_EQ(sheets.at(1), frame);
    // Only the first sheet is selected.
    const std::vector<Record> windows = only(records, 0x023E);
    // The two window records differ only in bit 0x0200, which is set on the first sheet alone:
    // 0x06B6 against 0x04B6.
    EXPECT_EQ(u16(windows.at(0).body, 0), 0x06B6);
    EXPECT_EQ(u16(windows.at(1).body, 0), 0x04B6);
    EXPECT_EQ(only(records, 0x013D).at(0).body, hex("0100 0200"));
    // The last record must end exactly at the end of the stream.
    EXPECT_EQ(records.back().number, 0x000A);
    EXPECT_EQ(records.back().offset + 4, stream.size());
}

TEST_F(XlsWrite, HungarianTextsKeepEveryLetter)
{
    const QString lower = QStringLiteral("Árvíztűrő tükörfúrógép");
    const QString upper = QStringLiteral("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    const QString patient = QStringLiteral("Teszt Páciens");

    // BIFF5: Windows-1250 bytes, declared so.
    auto w5 = makeScreeningXlsWriter();
    w5->fileName = path(QStringLiteral("hu5.xls"));
    w5->openFile();
    w5->writeString(0, 0, 2, lower);
    w5->writeString(0, 1, 2, upper);
    w5->writeString(0, 2, 2, QStringLiteral("€ 5"));
    w5->writeString(0, 3, 2, QStringLiteral("ŋ"));
    w5->closeFile();
    QJsonObject c = xlrdCheck(w5->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    // xlrd counts a BIFF5 BOF of build 3515, 1998 as BIFF7.
    EXPECT_EQ(c[QStringLiteral("biff_version")].toInt(), 70);
    EXPECT_EQ(stringList(c[QStringLiteral("streams")]), QStringList{QStringLiteral("Book")});
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toString(), lower);
    EXPECT_EQ(cell(c, 1, 0)[QStringLiteral("v")].toString(), upper);
    EXPECT_EQ(cell(c, 2, 0)[QStringLiteral("v")].toString(), QStringLiteral("€ 5"));
    EXPECT_EQ(cell(c, 3, 0)[QStringLiteral("v")].toString(), QStringLiteral("?"));
    QByteArray stream = workbookStream(w5->fileName, c);
    // The stream must contain these bytes somewhere, and the first and fourth labels must have
    // these exact bodies.
    EXPECT_TRUE(stream.contains(hex("4200 0200 e204")));
    std::vector<Record> records = walk(stream);
    const std::vector<Record> labels = only(records, 0x0204);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels.at(0).body, hex("0000 0000 1200 1600 c17276ed7a74fb72f5 20 74fc6bf672 66fa72f367e970 00"));
    EXPECT_EQ(labels.at(3).body, hex("0300 0000 1200 0100 3f 00"));

    // BIFF8: one byte a character while every one fits, UTF-16 otherwise.
    auto w8 = makeViewerXlsWriter();
    w8->fileName = path(QStringLiteral("hu8.xls"));
    w8->openFile();
    w8->writeString(0, 0, 1, patient);
    w8->writeString(0, 1, 1, lower);
    w8->writeString(0, 2, 1, upper);
    w8->closeFile();
    c = xlrdCheck(w8->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toString(), patient);
    EXPECT_EQ(cell(c, 1, 0)[QStringLiteral("v")].toString(), lower);
    EXPECT_EQ(cell(c, 2, 0)[QStringLiteral("v")].toString(), upper);
    records = walk(workbookStream(w8->fileName, c));
    const SstRead sst = readSst(records);
    ASSERT_TRUE(sst.error.isEmpty()) << sst.error.toStdString();
    EXPECT_EQ(sst.texts, (QStringList{patient, lower, upper}));
    // The patient text fits one byte per character (option 0), while the texts with 'ő' and 'ű'
    // need UTF-16 (option 1).
    EXPECT_EQ(sst.options, (std::vector<int>{0, 1, 1}));
    // The first SST text: count 13, option 0, then its Latin-1 bytes.
    EXPECT_EQ(only(records, 0x00FC).at(0).body.mid(8, 3 + 13), hex("0d00 00") + patient.toLatin1());
}

TEST_F(XlsWrite, LongSharedStringsAreSplitOnCharacters)
{
    QString big;
    // Every seventh character is 'ő', so the text needs 2-byte characters: 20,000 characters take
    // 40,000 bytes.
    for (int i = 0; i < 20000; ++i)
        big += (i % 7 == 3) ? QChar(u'ő') : QChar(char16_t(u'a' + i % 26));
    QStringList texts{big};
    // 40 more texts of 301 characters. The odd ones contain 'ű' and so use 2 bytes per character,
    // while the even ones use 1, so splits fall at varied offsets in both widths.
    for (int k = 0; k < 40; ++k) {
        QString t = QStringLiteral("%1:").arg(k, 2, 10, QLatin1Char('0'));
        while (t.size() < 301)
            t += (k % 2 && t.size() % 5 == 0) ? QChar(u'ű') : QChar(char16_t(u'0' + (t.size() + k) % 10));
        texts << t;
    }
    auto w = makeViewerXlsWriter();
    w->fileName = path(QStringLiteral("long.xls"));
    w->openFile();
    for (int i = 0; i < texts.size(); ++i)
        w->writeString(0, i, 1, texts[i]);
    w->closeFile();

    const QJsonObject c = xlrdCheck(w->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(cell(c, i, 0)[QStringLiteral("v")].toString(), texts[i]) << "row " << i;
    const std::vector<Record> records = walk(workbookStream(w->fileName, c));
    int continues = 0;
    for (const Record &r : records) {
        if (r.number == 0x00FC || r.number == 0x003C) {
            // No SST or continuation body may exceed 8224 bytes.
            EXPECT_LE(r.body.size(), 8224);
        }
        continues += r.number == 0x003C;
    }
    EXPECT_GE(continues, 5);  // 40,000 bytes of the long text alone
    const SstRead sst = readSst(records);
    ASSERT_TRUE(sst.error.isEmpty()) << sst.error.toStdString();
    // The reader's texts and unique count must match what was written, which also checks the
    // splits on character boundaries.
    EXPECT_EQ(sst.texts, texts);
    EXPECT_EQ(sst.unique, quint32(texts.size()));
}

TEST(XlsCellText, CutToWhatACellHoldsOnACharacterBoundary)
{
    // A character outside the BMP, stored as a surrogate pair.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // two UTF-16 units
    struct Case { XlsVersion version; QString text; qsizetype kept; };
    // BIFF5 keeps at most 255 characters and BIFF8 32767. When the limit would fall between the
    // halves of a pair, the whole pair goes: 32766 + 2 units would be 32768, and stopping at 32767
    // would split it, so 32766 remain.
    const Case cases[] = {
        {XlsVersion::Biff5, QString(255, QChar(u'ő')), 255},
        {XlsVersion::Biff5, QString(300, QChar(u'ő')), 255},
        {XlsVersion::Biff5, QString(255, QLatin1Char('a')) + clef, 255},
        {XlsVersion::Biff8, QString(32767, QLatin1Char('a')), 32767},
        {XlsVersion::Biff8, QString(32766, QLatin1Char('a')) + clef, 32766},  // not half a character
        {XlsVersion::Biff8, QString(40000, QChar(u'ő')), 32767},
    };
    for (const Case &c : cases) {
        XlsWriter w;
        w.setXlsVersion(c.version);
        const QString cut = w.fittingCellText(c.text);
        EXPECT_EQ(cut, c.text.left(c.kept)) << int(c.version) << ' ' << c.text.size();
    }
}

TEST_F(XlsWrite, StressReviewAndScreeningInstances)
{
    auto stress = makeStressReviewXlsWriter();
    stress->fileName = path(QStringLiteral("stress.xls"));
    stress->openFile();
    // 1/8640 of a day is 86400 / 8640 = 10 seconds. Format 3 maps to XF 19, whose number format 62
    // is " MM:SS", so xlrd reads the cell as a date of ten seconds.
    stress->writeNumber(0, 4, 3, 1.0 / 8640);  // ten seconds
    stress->closeFile();
    QJsonObject c = xlrdCheck(stress->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(c[QStringLiteral("formats")].toObject()[QStringLiteral("62")].toString(), " MM:SS");
    const QJsonArray xfs = c[QStringLiteral("xfs")].toArray();
    EXPECT_EQ(xfs.at(19).toObject()[QStringLiteral("format")].toInt(), 62);
    EXPECT_EQ(xfs.at(16).toObject()[QStringLiteral("fill_pattern")].toInt(), 1);
    // In this writer, XF 16 is a solid fill in palette colour 22.
    EXPECT_EQ(xfs.at(16).toObject()[QStringLiteral("pattern_colour")].toInt(), 22);
    const QJsonObject tenSeconds = cell(c, 4, 0);
    EXPECT_EQ(tenSeconds[QStringLiteral("t")].toInt(), 3);  // date
    EXPECT_EQ(tenSeconds[QStringLiteral("date")].toArray(), (QJsonArray{0, 0, 0, 0, 0, 10}));
    std::vector<Record> records = walk(workbookStream(stress->fileName, c));
    EXPECT_EQ(only(records, 0x041E).back().body, hex("3e00 0600 00 204d4d3a5353"));

    auto screening = makeScreeningXlsWriter();
    screening->fileName = path(QStringLiteral("screening.xls"));
    screening->openFile();
    // The read-back lists width 3000 for column 4.
    screening->setColWidth(0, 4, 2, 3000);
    screening->writeString(0, 0, 1, QStringLiteral("PatientID"));
    // In the screening writer, format 0 is a date format, so xlrd reads serial 45000 as a date
    // with no time.
    screening->writeNumber(1, 1, 0, 45000.0);
    screening->closeFile();
    c = xlrdCheck(screening->fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(stringList(c[QStringLiteral("streams")]), QStringList{QStringLiteral("Book")});
    EXPECT_EQ(cell(c, 1, 1)[QStringLiteral("t")].toInt(), 3);
    EXPECT_EQ(cell(c, 1, 1)[QStringLiteral("date")].toArray(), (QJsonArray{2023, 3, 15, 0, 0, 0}));
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toString(), "PatientID");
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("colinfo")].toObject()[QStringLiteral("4")].toObject()[QStringLiteral("width")].toInt(),
              3000);
    records = walk(workbookStream(screening->fileName, c));
    EXPECT_EQ(only(records, 0x007D).at(0).body, hex("0000 0400 b80b 1200 0000 00"));
    // BIFF5 globals and sheet header, in order.
    std::vector<quint16> globals = {0x0809, 0x005C, 0x0042, 0x009C, 0x0016, 0x0017, 0x0019, 0x0012, 0x0013,
                                    0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA};
    globals.insert(globals.end(), 9, 0x041E);
    globals.insert(globals.end(), 19, 0x00E0);
    globals.insert(globals.end(), 8, 0x0031);  // six defaults, plain and bold
    globals.insert(globals.end(), 6, 0x0293);
    // In BIFF5 the globals close with their end record, and the sheet's first record follows at
    // once.
    globals.insert(globals.end(), {0x0092, 0x0085, 0x000A, 0x0809});
    EXPECT_EQ(numbers(records, 0, globals.size()), globals);
    EXPECT_EQ(only(records, 0x005C).at(0).body, QByteArray(1, '\0') + QByteArray(30, ' ') + QByteArray(1, '\0'));
    EXPECT_EQ(only(records, 0x0017).at(0).body, hex("07 03 536865657431"));
    EXPECT_EQ(only(records, 0x0085).at(0).body.mid(4), hex("0000 06 536865657431"));
    // XF 16: font 7, format 56 (date), locked, top; number, font and alignment used.
    EXPECT_EQ(only(records, 0x00E0).at(16).body, hex("0700 3800 0100 001c c0200000 00000000"));
    const std::vector<quint16> tail = {0x003D, 0x023E, 0x001D, 0x000A};
    // The stream ends with these four records, after all cells.
    EXPECT_EQ(numbers(records, records.size() - 4, 4), tail);
    EXPECT_EQ(only(records, 0x023E).at(0).body, hex("b606 0000 0000 0000 0000"));
    // The sheet's first record is the second of its type in the stream.
    EXPECT_EQ(only(records, 0x0809).at(1).body, hex("0005 1000 bb0d ce07"));
}

TEST_F(XlsWrite, LocaleFormatsAndDates)
{
    struct Case {
        const char *dateCode;
        const char *shortDate;
        const char *longTime;
    };
    // Formats 56 and 57 follow the date format code applied before openFile; the long time stays
    // "hh:mm:ss" for all three.
    for (const Case &k : {Case{"HU", "yyyy-mm-dd", "hh:mm:ss"}, Case{"DE", "dd.mm.yyyy", "hh:mm:ss"},
                          Case{"EN", "dd-mm-yyyy", "hh:mm:ss"}}) {
        applyDateFormatCode(QString::fromLatin1(k.dateCode));
        auto w = makeViewerXlsWriter();
        w->fileName = path(QStringLiteral("dates.xls"));
        w->openFile();
        w->closeFile();
        const QJsonObject c = xlrdCheck(w->fileName);
        const QJsonObject formats = c[QStringLiteral("formats")].toObject();
        EXPECT_EQ(formats[QStringLiteral("56")].toString(), k.shortDate) << k.dateCode;
        EXPECT_EQ(formats[QStringLiteral("57")].toString(), k.longTime) << k.dateCode;
    }
    applyDateFormatCode(QStringLiteral("DE"));
    // 'nn' becomes 'mm', '/' becomes the DE separator '.', and single-quoted text becomes
    // double-quoted.
    EXPECT_EQ(excelDateTimeFormat(QStringLiteral("dd/mm/yyyy hh:nn 'Uhr'")), "dd.mm.yyyy hh:mm \"Uhr\"");

    // Currency formats: the locale's own layout as a Windows pattern number,
    // written as that pattern's text.
    struct Currency {
        const char *locale;
        const char *format;
    };
    for (const Currency &k : {Currency{"en_US", "$ #,##0;($#,##0)"},           // 0 and 0
                              Currency{"hu_HU", "#,##0  \"Ft\";-#,##0 \"Ft\""},  // 3 and 8
                              Currency{"nl_NL", "€  #,##0;(€ #,##0)"}}) {       // 2 and 14
        EXPECT_EQ(excelCurrencyFormat(QLocale(QString::fromLatin1(k.locale)), QStringLiteral("#,##0")),
                  QString::fromUtf8(k.format))
            << k.locale;
    }

    struct Stamp {
        QDateTime when;
        double serial;
    };
    // Serial 0 is the first case's midnight and times are day fractions: six hours add 0.25 and
    // twelve add 0.5.
    for (const Stamp &s : {Stamp{QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
                           Stamp{QDateTime(QDate(1899, 12, 31), QTime(6, 0)), 1.25},
                           Stamp{QDateTime(QDate(1900, 3, 1), QTime(0, 0)), 61.0},
                           Stamp{QDateTime(QDate(2023, 3, 15), QTime(12, 0)), 45000.5},
                           Stamp{QDateTime(QDate(2024, 2, 29), QTime(18, 0)), 45351.75}}) {
        EXPECT_DOUBLE_EQ(xlsDateSerial(s.when), s.serial) << s.when.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(XlsWrite, ErrorsCarryTheirTexts)
{
    struct Case {
        const char *what;
        std::function<void(XlsWriter &)> run;
        QString message;  // empty: any message
    };
    // Gives the writer a file name in the test folder and opens it.
    auto open = [this](XlsWriter &w) {
        w.fileName = path(QStringLiteral("e.xls"));
        w.openFile();
    };
    const QString text300(300, QLatin1Char('x'));
    // Each case must throw XlsError. An empty expected message accepts any non-empty one, and the
    // cases without a message are limits: row, column, format index, sheet name length and format
    // text length.
    const std::vector<Case> cases = {
        {"blank file name", [](XlsWriter &w) { w.fileName = QStringLiteral("  "); w.openFile(); },
         QStringLiteral("Filename is missing")},
        {"open twice", [&](XlsWriter &w) { open(w); w.openFile(); }, QStringLiteral("File is allready open")},
        {"open twice, BIFF4",
         [&](XlsWriter &w) { w.setXlsVersion(XlsVersion::Biff4); open(w); w.openFile(); },
         QStringLiteral("File is already open")},
        {"next sheet unopened", [](XlsWriter &w) { w.nextSheet(); },
         QStringLiteral("Call to NextSheet without OpenFile")},
        {"next sheet past the last", [&](XlsWriter &w) { open(w); w.nextSheet(); },
         QStringLiteral("Sheet index out of range")},
        {"number while closed", [](XlsWriter &w) { w.writeNumber(0, 0, 0, 1); },
         QStringLiteral("Can not write cells when file is closed")},
        {"text while closed", [](XlsWriter &w) { w.writeString(0, 0, 0, QStringLiteral("a")); },
         QStringLiteral("Can not write cells when file is closed")},
        {"empty sheet name",
         [&](XlsWriter &w) { w.sheets = QStringList{QStringLiteral("A"), QString()}; open(w); },
         QStringLiteral("Sheet Name is missing")},
        {"version while open", [&](XlsWriter &w) { open(w); w.setXlsVersion(XlsVersion::Biff5); },
         QStringLiteral("Version can not be changed while file is open")},
        {"300 bytes in BIFF5",
         [&](XlsWriter &w) { w.setXlsVersion(XlsVersion::Biff5); open(w); w.writeString(2, 3, 0, text300); },
         QStringLiteral("Cell R3,C2: String length more than 255 bytes")},
        {"300 bytes in BIFF4",
         [&](XlsWriter &w) { w.setXlsVersion(XlsVersion::Biff4); open(w); w.writeString(2, 3, 0, text300); },
         QStringLiteral("Cell R3,C2: String length more than 255 bytes")},
        {"32,768 characters in BIFF8",
         [&](XlsWriter &w) { open(w); w.writeString(1, 0, 0, QString(32768, QChar(u'ő'))); },
         QStringLiteral("Cell R0,C1: String length more than 32767 bytes")},
        {"row 65,536", [&](XlsWriter &w) { open(w); w.writeNumber(0, 65536, 0, 1); }, {}},
        {"column 256", [&](XlsWriter &w) { open(w); w.writeString(256, 0, 0, QStringLiteral("a")); }, {}},
        {"negative row", [&](XlsWriter &w) { open(w); w.writeNumber(0, -1, 0, 1); }, {}},
        {"unknown format", [&](XlsWriter &w) { open(w); w.writeNumber(0, 0, 4, 1); }, {}},
        {"unknown format of a width", [&](XlsWriter &w) { open(w); w.setColWidth(0, 1, 9, 100); }, {}},
        {"sheet name of 32 characters",
         [&](XlsWriter &w) { w.sheets = QStringList{QString(32, QLatin1Char('s'))}; open(w); }, {}},
        {"format text of 256 bytes",
         [&](XlsWriter &w) {
             w.setXlsVersion(XlsVersion::Biff5);
             // A user-defined text of 256 bytes for format 3 must be rejected when the file opens
             // under BIFF5.
             w.formats[3].textFormat = XlsTextFormat::UserDefined;
             w.formats[3].textFormatUser = QString(256, QLatin1Char('0'));
             open(w);
         },
         {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The folder is emptied before each case, so the check after it sees only what that case
        // left.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        auto w = makeViewerXlsWriter();
        bool raised = false;
        try {
            k.run(*w);
        } catch (const XlsError &e) {
            raised = true;
            if (!k.message.isEmpty()) {
                EXPECT_EQ(e.message(), k.message);
            } else {
                EXPECT_FALSE(e.message().isEmpty());
            }
        }
        EXPECT_TRUE(raised);
        // abort runs after every case, and the folder must then be empty, so a failed open or
        // write leaves no partial file.
        w->abort();
        EXPECT_TRUE(QDir(dir).isEmpty()) << "a failed call leaves no file";
    }

    // The same 300 characters in BIFF8 are one shared string.
    auto w = makeViewerXlsWriter();
    w->fileName = path(QStringLiteral("long.xls"));
    w->openFile();
    w->writeString(2, 3, 0, text300);
    w->closeFile();
    const SstRead sst = readSst(walk(readCompound(readFile(w->fileName)).stream));
    EXPECT_EQ(sst.texts, QStringList{text300});
}

TEST_F(XlsWrite, AbortLeavesTheOldFileAndTheWriterUsable)
{
    const QString file = path(QStringLiteral("stat.xls"));
    // Earlier contents that a failed write must leave untouched.
    const QByteArray old("the earlier statistics");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    auto w = makeScreeningXlsWriter();
    w->fileName = file;
    try {
        w->openFile();
        // The guard is in scope when the long BIFF5 text throws. Afterwards the writer is closed,
        // the old file is unchanged and the folder holds no other file.
        XlsAbortGuard guard(*w);
        w->writeString(0, 0, 1, QStringLiteral("PatientID"));
        w->writeString(2, 3, 2, QString(300, QLatin1Char('x')));
        w->closeFile();
        FAIL() << "the long text must raise";
    } catch (const XlsError &) {
    }
    EXPECT_FALSE(w->fileIsOpen());
    EXPECT_EQ(readFile(file), old);
    // Hidden files are listed too, so a leftover temporary file would also fail this.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("stat.xls")});

    // The same writer opens again after the abort and overwrites the file normally.
    w->openFile();
    w->writeString(0, 0, 1, QStringLiteral("again"));
    w->closeFile();
    QJsonObject c = xlrdCheck(file);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toString(), "again");

    // The folder is gone by the time the file is written.
    const QString gone = path(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    w->fileName = gone + QStringLiteral("/x.xls");
    w->openFile();
    w->writeNumber(0, 0, 2, 1);
    // The target folder disappears between the last write and closeFile.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // closeFile throws, does not recreate the folder, and leaves the writer closed and able to
    // write another file.
    EXPECT_THROW(w->closeFile(), XlsError);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(w->fileIsOpen());
    w->fileName = path(QStringLiteral("after.xls"));
    w->openFile();
    w->closeFile();
    EXPECT_TRUE(QFileInfo::exists(w->fileName));

    // A writer destroyed while open finishes its file, unless an exception
    // is passing: then nothing is written.
    const QString kept = path(QStringLiteral("kept.xls"));
    {
        // The writer is destroyed while open, with no exception in flight, so its file must be
        // complete and readable.
        auto open = makeViewerXlsWriter();
        open->fileName = kept;
        open->openFile();
        open->writeNumber(2, 1, 1, 7.25);
    }
    c = xlrdCheck(kept);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(cell(c, 1, 2)[QStringLiteral("v")].toDouble(), 7.25);
    const QString dropped = path(QStringLiteral("dropped.xls"));
    try {
        auto open = makeViewerXlsWriter();
        open->fileName = dropped;
        open->openFile();
        // The throw destroys the open writer during unwinding, and in that case no file may
        // appear.
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(QFileInfo::exists(dropped));
}

TEST_F(XlsWrite, SmallStreamsUseTheMiniStreamLargeOnesTheDifat)
{
    auto small = makeViewerXlsWriter();
    const QString smallFile = path(QStringLiteral("small.xls"));
    writeViewerExample(*small, smallFile);
    QJsonObject c = xlrdCheck(smallFile);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    const QByteArray smallBytes = readFile(smallFile);
    CompoundRead r = readCompound(smallBytes);
    EXPECT_TRUE(r.inMiniStream);
    EXPECT_LT(r.stream.size(), 4096);
    EXPECT_EQ(r.streamName, "Workbook");
    EXPECT_EQ(smallBytes.mid(0x18, 10), hex("3e00 0300 feff 0900 0600"));
    // The header's cutoff is 4096, the size below which readCompound reads through the mini
    // stream.
    EXPECT_EQ(u32(smallBytes, 0x38), 4096u);
    workbookStream(smallFile, c);

    auto big = makeViewerXlsWriter();
    big->fileName = path(QStringLiteral("big.xls"));
    big->openFile();
    // 2000 rows of 256 numbers make a stream big enough that the FAT needs more than 109 sectors,
    // so DIFAT sectors must be written.
    for (int row = 0; row < 2000; ++row) {
        for (int col = 0; col < 256; ++col)
            big->writeNumber(col, row, 1, row * 1000.0 + col);
    }
    big->closeFile();
    c = xlrdCheck(big->fileName, 0);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("nrows")].toInt(), 2000);
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("ncols")].toInt(), 256);
    // The last cell is row 1999, column 255: 1999 × 1000 + 255 = 1999255.
    EXPECT_EQ(sheet(c, 0)[QStringLiteral("last")].toObject()[QStringLiteral("v")].toDouble(), 1999255.0);
    r = readCompound(readFile(big->fileName));
    EXPECT_FALSE(r.inMiniStream);
    EXPECT_GT(r.fatSectors, 109u);
    EXPECT_GE(r.difatSectors, 1u);
    workbookStream(big->fileName, c);

    // The container alone, around its limits: our reader returns each stream whole.
    for (int size : {1, 63, 64, 4095, 4096, 4097, 512 * 127, 109 * 128 * 512 - 40 * 512,
                     109 * 128 * 512 + 1}) {
        QByteArray data(size, '\0');
        // Bytes that vary with position, so a sector read from the wrong place is unlikely to
        // match.
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 7 + i / 251);
        const CompoundRead back = readCompound(compoundFileWithStream(QStringLiteral("Book"), data));
        EXPECT_TRUE(back.error.isEmpty()) << size << ": " << back.error.toStdString();
        EXPECT_EQ(back.stream, data) << size;
        // Streams below 4096 bytes must be in the mini stream and the others must not.
        EXPECT_EQ(back.inMiniStream, size < 4096) << size;
    }
}

TEST_F(XlsWrite, Biff4Worksheet)
{
    XlsWriter w;
    w.setXlsVersion(XlsVersion::Biff4);
    EXPECT_EQ(w.maxBuffsize(), 2080);
    // Three formats are added, so format 2 used below exists.
    w.formats.add();
    w.formats.add();
    w.formats.add();
    w.fileName = path(QStringLiteral("b4.xls"));
    w.openFile();
    w.writeNumber(0, 0, -1, 1.5);
    w.writeNumber(1, 0, 2, 2.5);
    w.writeString(2, 0, 2, QStringLiteral("Pf"));
    w.closeFile();
    // A BIFF4 file is not a compound file: the bytes are the record stream itself, walked
    // directly, as the false "ole" flag from xlrd confirms.
    const QByteArray bytes = readFile(w.fileName);
    EXPECT_EQ(bytes.left(8), hex("0904080000041000"));
    EXPECT_EQ(bytes.right(18), hex("3e020a00b600 0000 0000 00000000 0a000000"));
    const std::vector<Record> records = walk(bytes);
    // Exactly 21 records of type 0x0443 are written, and the 16th has this fixed body.
    EXPECT_EQ(only(records, 0x0443).size(), 21u);
    EXPECT_EQ(only(records, 0x0443).at(15).body, hex("00000100200000ce00000000"));
    EXPECT_EQ(only(records, 0x0203).at(0).body, hex("0000 0000 0000 000000000000f83f"));
    EXPECT_EQ(only(records, 0x0203).at(1).body, hex("0000 0100 0000 0000000000000440"));
    EXPECT_EQ(only(records, 0x0204).at(0).body, hex("0000 0200 0000 0200 5066 00"));
    // This record has a fixed body in BIFF4.
    EXPECT_EQ(only(records, 0x003D).at(0).body, hex("7800 2d00 3219 bd15 0000"));
    const QJsonObject c = xlrdCheck(w.fileName);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(c[QStringLiteral("biff_version")].toInt(), 40);
    EXPECT_FALSE(c[QStringLiteral("ole")].toBool());
    EXPECT_EQ(cell(c, 0, 0)[QStringLiteral("v")].toDouble(), 1.5);
    EXPECT_EQ(cell(c, 0, 1)[QStringLiteral("v")].toDouble(), 2.5);
    EXPECT_EQ(cell(c, 0, 2)[QStringLiteral("v")].toString(), "Pf");
}
