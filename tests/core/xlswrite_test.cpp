// Spreadsheet files checked three ways: bytes against hand-computed fixtures, a
// record walk and compound-file reader written here from the format rules, and
// Debian's xlrd and olefile (tests/core/xlscheck.py) as outside readers.
#include "core/components/compoundfile.h"
#include "core/components/xlsinstances.h"
#include "core/components/xlswrite.h"
#include "core/datefmt.h"
#include "core/globals.h"
#include "tests/support/testenv.h"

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

namespace {

// --- Record walk -----------------------------------------------------------

struct Record {
    quint16 number;
    QByteArray body;
    qsizetype offset;  // of the record header in the stream
};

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

std::vector<quint16> numbers(const std::vector<Record> &records, std::size_t from, std::size_t count)
{
    std::vector<quint16> out;
    for (std::size_t i = from; i < from + count && i < records.size(); ++i)
        out.push_back(records[i].number);
    return out;
}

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
    EXPECT_TRUE(at >= 0 && at + 2 <= b.size()) << "read at " << at << " of " << b.size();
    return at >= 0 && at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    EXPECT_TRUE(at >= 0 && at + 4 <= b.size()) << "read at " << at << " of " << b.size();
    return at >= 0 && at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// --- Compound-file reader ----------------------------------------------------

struct CompoundRead {
    QString error;
    QString streamName;
    QByteArray stream;
    bool inMiniStream = false;
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
};

CompoundRead readCompound(const QByteArray &file)
{
    CompoundRead r;
    constexpr quint32 endOfChain = 0xFFFFFFFE;
    auto fail = [&](const QString &why) {
        r.error = why;
        return r;
    };
    if (file.size() < 512 || file.left(8) != hex("d0cf11e0a1b11ae1"))
        return fail(QStringLiteral("no compound-file signature"));
    if (u16(file, 0x1E) != 9 || u16(file, 0x20) != 6)
        return fail(QStringLiteral("sector sizes are not 512 and 64"));
    if ((file.size() - 512) % 512 != 0)
        return fail(QStringLiteral("file is not whole sectors"));
    const quint32 sectors = quint32((file.size() - 512) / 512);
    auto sectorData = [&](quint32 n) { return file.mid(512 + qsizetype(n) * 512, 512); };
    r.fatSectors = u32(file, 0x2C);
    r.difatSectors = u32(file, 0x48);
    std::vector<quint32> fatList;
    for (quint32 i = 0; i < std::min<quint32>(r.fatSectors, 109); ++i)
        fatList.push_back(u32(file, 0x4C + 4 * i));
    quint32 difat = u32(file, 0x44);
    for (quint32 d = 0; d < r.difatSectors; ++d) {
        if (difat >= sectors)
            return fail(QStringLiteral("DIFAT chain leaves the file"));
        const QByteArray s = sectorData(difat);
        for (int i = 0; i < 127 && fatList.size() < r.fatSectors; ++i)
            fatList.push_back(u32(s, 4 * i));
        difat = u32(s, 4 * 127);
    }
    if (fatList.size() != r.fatSectors)
        return fail(QStringLiteral("FAT sector list incomplete"));
    QByteArray fat;
    for (quint32 s : fatList) {
        if (s >= sectors)
            return fail(QStringLiteral("FAT sector outside the file"));
        fat += sectorData(s);
    }
    auto chain = [&](quint32 start, const QByteArray &table, auto read, quint32 limit,
                     QByteArray &out) -> bool {
        quint32 n = start;
        for (quint32 steps = 0; n != endOfChain; ++steps) {
            if (steps > limit || qsizetype(n) * 4 + 4 > table.size())
                return false;
            out += read(n);
            n = u32(table, qsizetype(n) * 4);
        }
        return true;
    };
    QByteArray dir;
    if (!chain(u32(file, 0x30), fat, sectorData, sectors, dir))
        return fail(QStringLiteral("directory chain broken"));
    const QByteArray root = dir.left(128);
    const quint32 child = u32(root, 0x4C);
    if (root[0x42] != 5 || qsizetype(child) * 128 + 128 > dir.size())
        return fail(QStringLiteral("root entry wrong"));
    const QByteArray entry = dir.mid(qsizetype(child) * 128, 128);
    r.streamName = QString::fromUtf16(reinterpret_cast<const char16_t *>(entry.constData()),
                                      u16(entry, 0x40) / 2 - 1);
    const quint32 size = u32(entry, 0x78);
    const quint32 start = u32(entry, 0x74);
    if (size < u32(file, 0x38)) {
        r.inMiniStream = true;
        QByteArray miniStream, miniFat;
        if (!chain(u32(root, 0x74), fat, sectorData, sectors, miniStream)
            || !chain(u32(file, 0x3C), fat, sectorData, sectors, miniFat))
            return fail(QStringLiteral("mini stream chains broken"));
        auto mini = [&](quint32 n) { return miniStream.mid(qsizetype(n) * 64, 64); };
        if (!chain(start, miniFat, mini, quint32(miniStream.size() / 64), r.stream))
            return fail(QStringLiteral("mini chain broken"));
    } else if (!chain(start, fat, sectorData, sectors, r.stream)) {
        return fail(QStringLiteral("stream chain broken"));
    }
    if (quint32(r.stream.size()) < size)
        return fail(QStringLiteral("stream shorter than its entry says"));
    r.stream.truncate(size);
    return r;
}

// --- Files and the outside readers ---------------------------------------------

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QJsonObject xlrdCheck(const QString &path, int maxCells = 2000)
{
    QProcess p;
    p.start(QStringLiteral(SIRMON_PYTHON3),
            {QStringLiteral(SIRMON_XLS_CHECKER), path, QString::number(maxCells)});
    if (!p.waitForFinished(120000))
        return {{QStringLiteral("error"), QStringLiteral("checker did not finish")}};
    const QByteArray out = p.readAllStandardOutput();
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    if (o.isEmpty())
        return {{QStringLiteral("error"), QString::fromUtf8(out + p.readAllStandardError())}};
    return o;
}

// The workbook stream by our reader, which must agree with olefile's.
QByteArray workbookStream(const QString &path, const QJsonObject &check)
{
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
    QStringList texts;
    std::vector<int> options;  // of each text's first part
    quint32 total = 0, unique = 0;
    QString error;
};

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
        if (pos == parts[part].size()) {
            ++part;
            pos = 0;
        }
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
                if (option > 1) {
                    r.error = QStringLiteral("continuing part of text %1 has no option byte").arg(s);
                    return r;
                }
                pos = 1;
            }
            const int charSize = option ? 2 : 1;
            const qsizetype avail = (parts[part].size() - pos) / charSize;
            const qsizetype take = std::min<qsizetype>(avail, count - text.size());
            if (take < count - text.size() && (parts[part].size() - pos) % charSize != 0) {
                r.error = QStringLiteral("text %1 split inside a character").arg(s);
                return r;
            }
            for (qsizetype k = 0; k < take; ++k) {
                text += option ? QChar(u16(parts[part], pos + 2 * k))
                               : QChar(char16_t(quint8(parts[part][pos + k])));
            }
            pos += take * charSize;
        }
        r.texts << text;
    }
    if (part + 1 != parts.size() || pos != parts[part].size())
        r.error = QStringLiteral("bytes left after the last text");
    return r;
}

class XlsWrite : public ::testing::Test {
protected:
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
void writeViewerExample(TXLSWrite &w, const QString &file)
{
    w.FileName = file;
    w.OpenFile();
    w.WriteString(0, 0, 2, QStringLiteral("a"));
    w.WriteString(1, 0, 2, QStringLiteral("b"));
    w.WriteString(2, 0, 2, QStringLiteral("a"));
    w.WriteString(3, 0, 2, QString());
    w.WriteNumber(0, 1, -1, 1.5);
    w.WriteNumber(1, 1, 2, 2.5);
    w.CloseFile();
}

} // namespace

TEST_F(XlsWrite, ViewerWorkbookReadsBackAndHoldsTheRecordsInOrder)
{
    auto w = makeViewerXlsWriter();
    std::map<quint16, int> seen;
    w->OnWriteData = [&](quint16 number, QByteArrayView) { ++seen[number]; };
    const QString file = path(QStringLiteral("viewer.xls"));
    writeViewerExample(*w, file);
    EXPECT_FALSE(w->FileIsOpen());

    const QByteArray bytes = readFile(file);
    EXPECT_EQ(bytes.left(8), hex("d0cf11e0a1b11ae1"));
    const QJsonObject c = xlrdCheck(file);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(stringList(c[QStringLiteral("streams")]), QStringList{QStringLiteral("Workbook")});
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
    EXPECT_EQ(xf16[QStringLiteral("fill_pattern")].toInt(), 1);
    EXPECT_EQ(xf16[QStringLiteral("pattern_colour")].toInt(), 9);

    const QByteArray stream = workbookStream(file, c);
    const std::vector<Record> records = walk(stream);
    std::map<quint16, int> walked;
    for (const Record &r : records)
        ++walked[r.number];
    EXPECT_EQ(seen, walked) << "OnWriteData runs once before every record";

    std::vector<quint16> globals = {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013,
                                    0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA};
    globals.insert(globals.end(), 9, 0x041E);
    globals.insert(globals.end(), 20, 0x00E0);
    globals.insert(globals.end(), 6, 0x0031);
    globals.insert(globals.end(), 6, 0x0293);
    globals.insert(globals.end(), {0x0092, 0x0160, 0x0085, 0x008C, 0x00FC, 0x000A});
    EXPECT_EQ(numbers(records, 0, globals.size()), globals);
    const std::vector<quint16> sheetStart = {0x0809, 0x005E, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F,
                                             0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x008C, 0x0081, 0x0014,
                                             0x0015, 0x0083, 0x0084, 0x00A1, 0x0016, 0x0017, 0x0000, 0x0055,
                                             0x0200};
    EXPECT_EQ(numbers(records, globals.size(), sheetStart.size()), sheetStart);
    const std::size_t cells = globals.size() + sheetStart.size();
    EXPECT_EQ(numbers(records, cells, 9),
              (std::vector<quint16>{0x00FD, 0x00FD, 0x00FD, 0x0203, 0x0203, 0x023E, 0x001D, 0x000A}));
    ASSERT_EQ(records.size(), cells + 8);

    // Hand-computed bodies.
    const Record boundSheet = only(records, 0x0085).at(0);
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
    EXPECT_EQ(xfs.at(0).body, hex("00000000f5ff200000000000000000000000c020"));
    EXPECT_EQ(xfs.at(1).body, hex("0100 0000 f5ff 20 00 00 f4 00000000 00000000 c020"));
    EXPECT_EQ(xfs.at(15).body, hex("000000000100200000000000000000000000c020"));
    // font 5, General, locked; bottom; number, font, alignment and fill used;
    // solid pattern in white (9) over 65.
    EXPECT_EQ(xfs.at(16).body, hex("0500 0000 0100 20 00 00 5c 00000000 00000004 8920"));
    EXPECT_EQ(xfs.at(17).body, hex("0600 0000 0100 20 00 00 5c 00000000 00000004 8920"));
    const std::vector<Record> fonts = only(records, 0x0031);
    EXPECT_EQ(fonts.at(0).body, hex("c800 0000 0800 9001 0000 00 00 00 00 05 01 4100 7200 6900 6100 6c00"));
    EXPECT_EQ(fonts.at(4).body.left(8), hex("c800 0000 0800 bc02"));
    EXPECT_EQ(only(records, 0x0042).at(0).body, hex("b004"));
    EXPECT_EQ(only(records, 0x013D).at(0).body, hex("0100"));
    const QByteArray palette = only(records, 0x0092).at(0).body;
    ASSERT_EQ(palette.size(), 228);
    EXPECT_EQ(palette.left(10), hex("3800 00000000 ffffff00"));
    EXPECT_EQ(palette.mid(2 + 4 * (47 - 8), 4), hex("e3e3e300"));
    EXPECT_EQ(palette.right(2), hex("8bc0"));
    const QByteArray window2 = only(records, 0x023E).at(0).body;
    EXPECT_EQ(window2, hex("b606 0000 0000 0000 0000 0000 0000 00000000"));
    EXPECT_EQ(only(records, 0x001D).at(0).body, hex("03 0000 0000 0000 0100 0000 0000 00 00"));
    EXPECT_EQ(only(records, 0x00A1).at(0).body,
              hex("0000 2e00 0100 0100 0100 0200 52ca 1200 0000000000000000 0000000000000000 0000"));
    EXPECT_EQ(only(records, 0x0000).at(0).body, QByteArray(256, '\0'));
    EXPECT_EQ(only(records, 0x0200).at(0).body, hex("00000000 01000000 0000 0100 0000"));
}
