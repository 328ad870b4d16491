// Raw recordings as four-channel files: the bit packing against hand-worked
// bytes, the file names, and how many frames a stored recording needs.
#include "tests/support/patientfixture.h"

#include "core/datefmt.h"
#include "core/writescope.h"
#include "exchange/rawexport.h"
#include "recorder/rawrecording.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <functional>

using namespace sirmon;

namespace {

// Offsets count a frame's nine 32-bit words from 1: offset 1 is the status word, 2 is lead I (word
// 1), 3 is II (word 2), 5 is V2 (word 4) and 8 is V5 (word 7). Each set names the four exported
// channels in order.
const RawExportOffsets DefaultOffsets = {5, 8, 2, 3};   // V2, V5, I, II

// A stored raw recording: `frames` recorded frames from `frameAt`, then the filler.
QByteArray rawBlob(int frames, const std::function<RawFrame(int)> &frameAt, int32_t flags = 0)
{
    // One 36-byte frame of nine little-endian words per recorded frame, plus one filler frame at
    // the end.
    QByteArray b(qsizetype(frames + 1) * 36, '\0');
    for (int n = 0; n <= frames; ++n) {
        RawFrame f{};
        if (n < frames)
            f = frameAt(n);
        else
            std::fill(std::begin(f.w), std::end(f.w), 0x7777);   // the filler
        // The filter flags overwrite word 0 of frame 0, even when that frame is the filler.
        if (n == 0)
            f.w[0] = flags;
        for (int i = 0; i < 9; ++i)
            qToLittleEndian<int32_t>(f.w[i], b.data() + qsizetype(n) * 36 + 4 * i);
    }
    return b;
}

// I = n mod 7 - 3, II = -1, V2 = 600, V5 = -512, the rest zero.
RawFrame goldenFrame(int n)
{
    RawFrame f{};
    f.w[1] = n % 7 - 3;
    f.w[2] = -1;
    f.w[4] = 600;    // word 4: V2
    f.w[7] = -512;   // word 7: V5
    return f;
}

// Parses the blob as stored and packs its frames; the parse must succeed and yield at least
// RawExportSamples frames.
QByteArray packed(const QByteArray &blob, const RawExportOffsets &offsets, bool useCnr)
{
    RawRecording rec;
    QString error;
    EXPECT_TRUE(parseRawRecording(blob, &rec, &error)) << error.toStdString();
    EXPECT_GE(rec.frames.size(), std::size_t(RawExportSamples));
    return packRawExport(rec.frames, offsets, useCnr);
}

// The packed export is five planes of RawExportSamples bytes: planes 0 to 3 hold each channel's
// sign and upper bits, plane 4 the low two bits of all four channels.
quint8 at(const QByteArray &b, int plane, int n)
{
    return quint8(b.at(plane * RawExportSamples + n));
}

} // namespace

TEST(RawExportPacking, TenBitPlanesAndLowBitsOfTheDefaultChannels)
{
    const QByteArray out = packed(rawBlob(8193, goldenFrame, 0), DefaultOffsets, false);
    // Five planes of 8192 bytes; the 8193rd frame is not used.
    ASSERT_EQ(out.size(), 40960);
    // Each byte holds the sign in bit 7 and bits 8..2 of the value: 600 >> 2 = 150, masked to
    // seven bits 22 = 0x16; -512 leaves only the sign, 0x80; -1 gives 0xFF.
    for (int n = 0; n < RawExportSamples; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(at(out, 0, n), 0x16);   // 600: bit 9 is not stored
        ASSERT_EQ(at(out, 1, n), 0x80);   // -512
        ASSERT_EQ(at(out, 3, n), 0xFF);   // -1
        const int i = n % 7 - 3;
        ASSERT_EQ(at(out, 2, n), quint8((i < 0 ? 0x80 : 0) | ((quint16(i) >> 2) & 0x7F)));
        ASSERT_EQ(at(out, 4, n), quint8((quint16(i) & 3) << 4 | 0xC0));
    }
    // I = -3 is 0xFFFD as 16 bits: its upper plane is 0x80 | 0x7F and its low bits are 1, so plane
    // 4 holds 0x10 | 0xC0 = 0xD0.
    EXPECT_EQ(at(out, 2, 0), 0xFF);   // I = -3
    EXPECT_EQ(at(out, 2, 3), 0x00);   // I = 0
    EXPECT_EQ(at(out, 4, 0), 0xD0);
    EXPECT_EQ(at(out, 4, 6), 0xF0);   // I = 3

    // Never a read past the frames or past a frame's nine words.
    RawRecording shortRec;
    QString error;
    ASSERT_TRUE(parseRawRecording(rawBlob(8191, goldenFrame), &shortRec, &error));
    // 8191 frames are one short of 8192, so nothing is packed.
    EXPECT_TRUE(packRawExport(shortRec.frames, DefaultOffsets, false).isEmpty());
    RawRecording rec;
    ASSERT_TRUE(parseRawRecording(rawBlob(8192, goldenFrame), &rec, &error));
    // Offset 10 would be a tenth word and 0 comes before the first, so both give an empty result.
    EXPECT_TRUE(packRawExport(rec.frames, {5, 8, 2, 10}, false).isEmpty());
    EXPECT_TRUE(packRawExport(rec.frames, {0, 8, 2, 3}, false).isEmpty());
}

TEST(RawExportPacking, CentralTerminalAndTheStatusWord)
{
    // I = 30, II = -61: (I + II) / 3 = -31 / 3 = -10, truncated toward zero.
    auto frame = [](int n) {
        RawFrame f = goldenFrame(n);
        f.w[0] = 0x12345678 + n;
        f.w[1] = 30;
        f.w[2] = -61;
        return f;
    };
    const QByteArray blob = rawBlob(8192, frame, 0x0A0B0006);
    // With the central terminal on, (I + II) / 3 = -10 is subtracted from V2 and V5: 600 becomes
    // 610, whose upper bits 152 give 0x18 and whose low bits are 2.
    const QByteArray cnr = packed(blob, DefaultOffsets, true);
    EXPECT_EQ(at(cnr, 0, 5), 0x18);                        // V2 600 exported as 610
    EXPECT_EQ(at(cnr, 4, 5) & 0x3, 2);
    EXPECT_EQ(at(cnr, 1, 5), quint8(((-502 >> 8) & 0x80) | ((quint16(-502) >> 2) & 0x7F)));   // -512 + 10
    EXPECT_EQ(at(cnr, 2, 5), 0x07);                        // lead I itself stays 30
    const QByteArray plain = packed(blob, DefaultOffsets, false);
    EXPECT_EQ(at(plain, 0, 5), 0x16);

    // Offset 1: the status word's low half, frame 0 holding the filter flags.
    for (bool useCnr : {false, true}) {
        // Offset 1 reads the status word; only its low 16 bits are exported, with bit 15 as the
        // sign, and the central terminal leaves it unchanged.
        const QByteArray out = packed(blob, {1, 1, 1, 1}, useCnr);
        for (int n : {0, 1, 8191}) {
            // Frame 0 holds the flags 0x0A0B0006, low half 6; every other frame n holds 0x12345678
            // + n, low half 0x5678 + n, at most 0x7677 for n = 8191.
            const quint16 v = n == 0 ? 0x0006 : quint16(0x5678 + n);
            EXPECT_EQ(at(out, 0, n), quint8(((v >> 8) & 0x80) | ((v >> 2) & 0x7F))) << n;
            // All four channels read the same word, so its two low bits repeat in every field:
            // 0x55 times the value.
            EXPECT_EQ(at(out, 4, n), quint8((v & 3) * 0x55)) << n;
        }
    }
}

TEST(RawExportNames, FileNameFromTheBaseAndTheOffsets)
{
    struct Case {
        QString name, first, item, expected;
    };
    const QString blanks = QStringLiteral("  ");
    // The base folds accents to ASCII, trims the surname and adds the first name after an
    // underscore, then the item's date and time: 2024-05-01 12:00:00 becomes 2024-05-01_120000 and
    // 01.05.2024 becomes 01052024. The kind label is dropped, and the file name appends the four
    // offsets as digits.
    for (const Case &c : {
             Case{QStringLiteral(" Árvíztűrő "), QStringLiteral("Tükörfúró"), blanks + "2024-05-01 12:00:00 16S",
                  QStringLiteral("Arvizturo_Tukorfuro_2024-05-01_120000_5823.ekg")},
             // A shown severity digit is not part of the date.
             Case{QStringLiteral("Kiss"), QStringLiteral("Éva"), QStringLiteral("4 2024-05-01 12:00:07 16S"),
                  QStringLiteral("Kiss_Eva_2024-05-01_120007_5823.ekg")},
             Case{QStringLiteral("Kiss"), QStringLiteral("Éva"), blanks + "01.05.2024 12:00:00 16S",
                  QStringLiteral("Kiss_Eva_01052024_120000_5823.ekg")},
             // Path and pattern characters never reach the name.
             Case{QStringLiteral("../a/b"), QStringLiteral("c*?\\"), blanks + "2024-05-01 12:00:00",
                  QStringLiteral("ab_c_2024-05-01_120000_5823.ekg")},
         }) {
        EXPECT_EQ(rawExportFileName(singleRawExportBase(c.name, c.first, c.item), DefaultOffsets), c.expected);
    }
    // Offsets 9, 1, 4, 7 become the suffix _9147.
    EXPECT_EQ(rawExportFileName(QStringLiteral("x"), {9, 1, 4, 7}), QStringLiteral("x_9147.ekg"));

    // The patient base follows the program's current date format, so the formats are reset before
    // and after to keep other tests on the default.
    resetDateFormats();
    const QDateTime when(QDate(2024, 5, 1), QTime(12, 0, 0));
    EXPECT_EQ(rawExportFileName(patientRawExportBase(QStringLiteral("Árvíztűrő"), when), DefaultOffsets),
              QStringLiteral("Arvizturo_2024-05-01_120000_5823.ekg"));
    applyDateFormatCode(QStringLiteral("DE"));
    EXPECT_EQ(rawExportFileName(patientRawExportBase(QStringLiteral("Árvíztűrő"), when), DefaultOffsets),
              QStringLiteral("Arvizturo_01052024_120000_5823.ekg"));
    resetDateFormats();

    // Only the folder of the chosen path is kept; a bare file name or an empty path falls back to
    // the current directory.
    EXPECT_EQ(rawExportPath(QStringLiteral("/data/out/x.ekg"), QStringLiteral("a.ekg")),
              QStringLiteral("/data/out/a.ekg"));
    EXPECT_EQ(rawExportPath(QStringLiteral("x.ekg"), QStringLiteral("a.ekg")),
              QDir::current().absoluteFilePath("a.ekg"));
    EXPECT_EQ(rawExportPath(QString(), QStringLiteral("a.ekg")), QDir::current().absoluteFilePath("a.ekg"));
}

class RawExportDb : public PatientDbTest
{
protected:
    // Stores a blob as an ecg row of the given kind (30 by default) dated 2024-05-01 12:00,
    // commits at once and returns the generated code.
    qint32 addRaw(qint32 patient, const QByteArray &blob, int kind = 30)
    {
        WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?,?,?,?) returning CODE"),
            {patient, QDateTime(QDate(2024, 5, 1), QTime(12, 0)), kind, blob});
        w.commit();
        return code;
    }
};

TEST_F(RawExportDb, RecordedFramesBesideTheFillerDecide)
{
    const qint32 patient = addPatient(QStringLiteral("Árvíztűrő"), QString());
    // Frame n holds n in lead I and II (offsets 2 and 3), so the file shows which frames it took.
    auto counting = [](int n) {
        RawFrame f{};
        f.w[1] = n;
        f.w[2] = n;
        return f;
    };
    const QString dir = testenv::freshDir(QStringLiteral("rawexport"));
    struct Case {
        int frames;
        RawExportOutcome::Result result;
    };
    // 90001 frames still export only the first 8192; an empty blob, 0 frames, counts as too short.
    for (const Case &c : {Case{8193, RawExportOutcome::Written}, Case{8192, RawExportOutcome::Written},
                          Case{8191, RawExportOutcome::TooShort}, Case{90001, RawExportOutcome::Written},
                          Case{0, RawExportOutcome::TooShort}}) {
        SCOPED_TRACE(c.frames);
        const qint32 code = addRaw(patient, c.frames ? rawBlob(c.frames, counting) : QByteArray());
        const QString file = dir + QStringLiteral("/%1.ekg").arg(c.frames);
        const RawExportOutcome o = exportRawRecording(*dm, code, file, {2, 3, 2, 3}, false);
        EXPECT_EQ(o.result, c.result);
        if (c.result != RawExportOutcome::Written) {
            // A refused export leaves no file behind.
            EXPECT_FALSE(QFile::exists(file));
            continue;
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray out = f.readAll();
        ASSERT_EQ(out.size(), 40960);
        // Sample n is frame n: the filler (0x7777) never appears, frames past 8191 neither.
        for (int n : {0, 1, 300, 8191})
            EXPECT_EQ(at(out, 0, n), quint8((n >> 2) & 0x7F)) << n;
    }
    // 8192 frames stored as 8191 and a filler: the byte count alone would pass it.
    const qint32 exact = addRaw(patient, rawBlob(8191, counting));
    // 8191 frames and the filler fill 8192 × 36 = 294912 bytes, the size of 8192 real frames, yet
    // the export reports TooShort because the filler frame is not counted.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select octet_length(ekg) from ecg where code=?"), {exact}),
              QStringLiteral("294912"));
    EXPECT_EQ(exportRawRecording(*dm, exact, dir + "/x.ekg", DefaultOffsets, true).result,
              RawExportOutcome::TooShort);

    // A code with no ecg row gives NoRow.
    EXPECT_EQ(exportRawRecording(*dm, 999999, dir + "/none.ekg", DefaultOffsets, true).result,
              RawExportOutcome::NoRow);
    const qint32 good = addRaw(patient, rawBlob(8192, counting));
    // Bad offsets fail with an error text and create no file.
    const RawExportOutcome badOffset = exportRawRecording(*dm, good, dir + "/bad.ekg", {0, 8, 2, 10}, true);
    EXPECT_EQ(badOffset.result, RawExportOutcome::Failed);
    EXPECT_FALSE(badOffset.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir + "/bad.ekg"));
    // A missing folder is not created; the export fails with an error text.
    const RawExportOutcome noFolder = exportRawRecording(*dm, good, dir + "/missing/a.ekg", DefaultOffsets, true);
    EXPECT_EQ(noFolder.result, RawExportOutcome::Failed);
    EXPECT_FALSE(noFolder.error.isEmpty());

    // Patient-wide: the raw kinds only, and a name without a first name.
    addRaw(patient, rawBlob(10, counting), 31);
    const qint32 analysed = addEcg(patient, QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    QList<qint32> codes;
    for (const PatientRawRecording &r : patientRawRecordings(*dm, patient))
        codes << r.code;
    // Eight raw rows: five from the loop, exact, good and the kind-31 one; the analysed ECG added
    // by addEcg is left out.
    EXPECT_EQ(codes.size(), 8);
    EXPECT_FALSE(codes.contains(analysed));
    // With an empty first name the export name is the surname alone, accents kept.
    EXPECT_EQ(patientExportName(*dm, patient), QStringLiteral("Árvíztűrő"));
}
