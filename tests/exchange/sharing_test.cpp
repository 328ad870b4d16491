// What the sharing commands compute: file base names, the long-recording
// test, the TAJ check digit, the server's patient number and the compact
// stream of a raw partner recording.
#include "core/globals.h"
#include "exchange/sharing.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

using namespace sirmon;

namespace {

using Leads = std::array<int32_t, 8>;   // I, II, V1..V6

// A stored raw recording (kinds 30, 31): 36-byte frames of a status word and
// leads I, II, V1..V6, the filter flags over word 0 of frame 0, one filler after.
QByteArray rawBlob(const std::vector<Leads> &frames, int32_t flags = 7)
{
    // frames + 1 frames of 36 bytes; the last stays all zero as the filler. Word 0 of frame 0
    // holds the flags, and every other frame's word 0 holds 0x55.
    QByteArray b(qsizetype(36 * (frames.size() + 1)), '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    for (size_t i = 0; i < frames.size(); ++i) {
        qToLittleEndian<qint32>(i == 0 ? flags : 0x55, p + 36 * i);
        for (int k = 0; k < 8; ++k)
            qToLittleEndian<qint32>(frames[i][size_t(k)], p + 36 * i + 4 + 4 * k);
    }
    return b;
}

// The same leads as twelve-lead frames (I, II, III, aVR, aVL, aVF, V1..V6),
// the limb-derived columns filled with noise that must not be sent.
QByteArray processedBlob(const std::vector<Leads> &frames)
{
    // Twelve little-endian words per frame and no filler; columns 2 to 5 (III, aVR, aVL, aVF) get
    // -999 - c, so a stream that read them would differ.
    QByteArray b(qsizetype(48 * frames.size()), '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    static constexpr int columns[8] = {0, 1, 6, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < frames.size(); ++i) {
        for (int c = 2; c < 6; ++c)
            qToLittleEndian<qint32>(-999 - c, p + 48 * i + 4 * c);
        for (int k = 0; k < 8; ++k)
            qToLittleEndian<qint32>(frames[i][size_t(k)], p + 48 * i + 4 * columns[k]);
    }
    return b;
}

std::vector<Leads> constantLeads(int count)
{
    std::vector<Leads> f(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        f[size_t(i)] = {0, 11, 22, 33, 44, 55, 66, 77};
    return f;
}

} // namespace

TEST(SharingNames, BaseNameFoldsAndStampsThePatientItem)
{
    // The stamp is yyyyMMddhhmm, so the 42 seconds drop out.
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 7, 42));
    struct Case { const char *item; const char *expected; };
    // Blanks around the item are trimmed. Every other character that is not kept, whether a
    // separator, quote, shell or path sign, becomes its own underscore, as the nine in x"*:<>?[]|y
    // show, while dots stay. Letters with no ASCII fold, such as ß, Å and Ж, also become
    // underscores. An empty item leaves the stamp alone.
    const Case cases[] = {
        {"Árvíztűrő Tükörfúró", "Arvizturo_tukorfuro202405010907"},
        {"  Kovács Éva  ", "kovacs_Eva202405010907"},
        {"a/b\\c", "a_b_c202405010907"},
        {"x\"*:<>?[]|y", "x_________y202405010907"},
        {"tab\there\nnew", "tab_here_new202405010907"},
        {"", "202405010907"},
        // What the mail client's compose argument would split on.
        {"O'Brien, Anna", "o_brien__anna202405010907"},
        {"x,to=evil@example.com'", "x_to_evil_example.com_202405010907"},
        {"a&b;c$(id)`d`%e+f=g", "a_b_c__id__d__e_f_g202405010907"},
        {"Straße Ångström Ж", "stra_e__ngstrom__202405010907"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sharingBaseName(QString::fromUtf8(c.item), when), QString::fromUtf8(c.expected)) << c.item;
}

TEST(SharingNames, LongOrRawItemsEndInTheirKindLabel)
{
    struct Case { const char *item; bool longOrRaw; };
    // Only the labels 16S and 5S, in either case and after the blank that ends the time, mark a
    // long or raw item; 15S, other labels and a bare 5S do not.
    const Case cases[] = {
        {"2024-05-01 10:00 16S", true}, {"2024-05-01 10:00 16s", true}, {"2024-05-01 10:00  5S", true},
        {"2024-05-01 10:00  5s", true}, {"2024-05-01 10:00 Joker", false}, {"2024-05-01 10:00 15S", false},
        {"5S", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isLongOrRawItem(QString::fromLatin1(c.item)), c.longOrRaw) << c.item;
}

TEST(SharingServer, TajCheckDigitAndPatientNumber)
{
    struct Taj { const char *taj; bool valid; };
    // Exactly nine digits, the last matching the check digit of the first eight: 111111111 differs
    // from the valid 111111110 only there.
    const Taj tajs[] = {{"111111110", true}, {"123456788", true}, {"111111111", false}, {"11111111", false},
                        {"1111111100", false}, {"11111111a", false}, {"", false}};
    for (const Taj &t : tajs)
        EXPECT_EQ(tajValid(QString::fromLatin1(t.taj)), t.valid) << t.taj;

    struct Reply { const char *reply; int id; };
    // The patient number is the integer before the first semicolon, with blanks around it allowed;
    // no semicolon or a non-number gives -1, while 0 counts as a number.
    const Reply replies[] = {{"17;x", 17}, {"17;Teszt;x", 17}, {"abc;1", -1}, {"17", -1}, {"0;x", 0}, {"", -1},
                             {" 42 ;y", 42}};
    for (const Reply &r : replies)
        EXPECT_EQ(serverPatientId(QString::fromLatin1(r.reply)), r.id) << r.reply;
}

TEST(RawUploadStream, GoldenFromRawAndTwelveLeadFrames)
{
    // Lead I jumps by 300: sent as 127, 127, then the rest; the first frame's
    // lead I is replaced by the second's.
    std::vector<Leads> frames = constantLeads(5);
    const int32_t leadI[5] = {5, 0, 300, 300, 300};
    for (int i = 0; i < 5; ++i)
        frames[size_t(i)][0] = leadI[i];

    // The stream is 32 bytes of start values, one little-endian word per lead, then eight signed
    // change bytes for each of frames 1 to 4 and a closing zero block: 32 + 5 × 8 = 72.
    QByteArray expected(72, '\0');
    auto *e = reinterpret_cast<uchar *>(expected.data());
    const int32_t start[8] = {0, 11, 22, 33, 44, 55, 66, 77};
    for (int k = 0; k < 8; ++k)
        qToLittleEndian<qint32>(start[k], e + 4 * k);
    e[32 + 8 * 1] = 127;   // frame 2
    e[32 + 8 * 2] = 127;   // frame 3
    e[32 + 8 * 3] = 46;    // frame 4; then eight zero bytes

    // Raw kinds 30 and 31 and twelve-lead kinds 28 and 5 must give the same bytes for the same
    // leads.
    for (const auto &[kind, blob] : {std::pair{31, rawBlob(frames)}, std::pair{30, rawBlob(frames)},
                                     std::pair{28, processedBlob(frames)}, std::pair{5, processedBlob(frames)}}) {
        QByteArray stream;
        QString error;
        ASSERT_TRUE(buildRawUploadStream(blob, kind, 90000, &stream, &error)) << kind << error.toStdString();
        EXPECT_EQ(stream.toHex(), expected.toHex()) << kind;
    }
}

TEST(RawUploadStream, LengthLimitsAndRefusals)
{
    // Negative changes and a long recording: 8000 frames at most, a signed
    // byte per change, the running value following only the limited change.
    std::vector<Leads> frames = constantLeads(9000);
    for (int i = 0; i < 9000; ++i)
        frames[size_t(i)][7] = -3 * i;
    QByteArray stream;
    QString error;
    // 9000 frames are cut to 8000 blocks: 32 + 8000 × 8 bytes, the last block zero.
    ASSERT_TRUE(buildRawUploadStream(rawBlob(frames), 31, 90000, &stream, &error));
    ASSERT_EQ(stream.size(), 32 + 64000);
    EXPECT_EQ(stream.right(8), QByteArray(8, '\0'));
    // V6 falls by 3 per frame, sent as the signed byte -3 in every change block up to the last
    // one, block 7998.
    EXPECT_EQ(qint8(stream.at(32 + 7)), -3);
    EXPECT_EQ(qint8(stream.at(32 + 8 * 7998 + 7)), -3);

    // RecordLength cuts first.
    ASSERT_TRUE(buildRawUploadStream(rawBlob(frames), 31, 100, &stream, &error));
    EXPECT_EQ(stream.size(), 32 + 800);
    ASSERT_TRUE(buildRawUploadStream(processedBlob(constantLeads(300)), 26, 100, &stream, &error));
    EXPECT_EQ(stream.size(), 32 + 800);

    const QByteArray before = stream;
    // Each refusal gives an error and leaves the stream as it was: kind 6 is analysed, one frame
    // has no change to send, and 20 bytes hold no whole frame.
    EXPECT_FALSE(buildRawUploadStream(rawBlob(frames), 6, 90000, &stream, &error)) << "an analysed kind";
    EXPECT_FALSE(buildRawUploadStream(rawBlob(constantLeads(1)), 31, 90000, &stream, &error)) << "one frame";
    EXPECT_FALSE(buildRawUploadStream(QByteArray(20, '\1'), 31, 90000, &stream, &error)) << "no frame";
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(stream, before);
}

TEST(SharingDates, ShortDateFollowsTheProgramsPattern)
{
    // ShortDateFormat is program-wide, so it is saved and put back; in these patterns mm is read
    // as the month, 1950-02-01 giving 1 February.
    const QString saved = ShortDateFormat;
    ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    EXPECT_EQ(readShortDate(QStringLiteral("1950-02-01")), QDate(1950, 2, 1));
    EXPECT_FALSE(readShortDate(QStringLiteral("x")).isValid());
    ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    EXPECT_EQ(readShortDate(QStringLiteral("01.02.1950")), QDate(1950, 2, 1));
    ShortDateFormat = saved;
}

TEST(SharingOutbox, PrivateFolderKeepsFilesForADay)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Pointing XDG_DATA_HOME at a temporary folder keeps the outbox out of the real home; the old
    // value is put back at the end.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QString error;
    const QString box = outboxDir(&error);
    ASSERT_TRUE(box.startsWith(home.path())) << error.toStdString();
    // Mask 0x7077 keeps the owner, group and other bits of Qt's permission flags: the folder must
    // be read, write and execute for the owner only, and files read and write for the owner only.
    EXPECT_EQ(int(QFileInfo(box).permissions() & 0x7077), 0x7000);
    const QString old = box + QStringLiteral("/old.pdf");
    const QString fresh = box + QStringLiteral("/fresh.vpd");
    ASSERT_TRUE(createPrivateFile(old, &error));
    ASSERT_TRUE(createPrivateFile(fresh, &error));
    EXPECT_EQ(int(QFileInfo(fresh).permissions() & 0x7077), 0x6000);
    const QDateTime now = QDateTime::currentDateTime();
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Dated 25 hours back, past the day the outbox keeps files, while fresh stays new.
        ASSERT_TRUE(f.setFileTime(now.addSecs(-25 * 3600), QFileDevice::FileModificationTime));
    }
    purgeOutbox(now);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    qputenv("XDG_DATA_HOME", saved);
}
