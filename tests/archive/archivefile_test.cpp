/*
 * Checks splitting a compressed stream into numbered volumes and reading such a set back.
 * writeDumpVolumes takes a stream, its size, a target name, a per-volume capacity and VolumeHooks.
 * The tests replace the hooks' ask, freeSpace and isRemovableTarget to script disk prompts, full
 * disks and removable targets. The first volume starts with the 4-byte little-endian compressed
 * size, which DumpFileReader uses to gather the set into a temporary file in its folder before
 * inflating it through stream(). Each test checks the outcome or message id, the files left behind
 * and, where a reader is used, that its temporary folder ends up empty.
 */
#include "archive/archivefile.h"
#include "tests/archive/archivefixture.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sirmon;

namespace {

// Returns an empty array when the file cannot be opened, so a missing volume compares unequal here
// instead of aborting the test.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns only from this helper, so a failed open skips the write but lets the calling
// test go on.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Deflates through the program's DeflateDevice into memory. finish() must complete the stream, and
// compressedSize() must count exactly the bytes that reached the buffer.
QByteArray deflated(const QByteArray &plain)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    DeflateDevice d(out);
    EXPECT_EQ(d.write(plain), plain.size());
    EXPECT_TRUE(d.finish());
    EXPECT_EQ(d.compressedSize(), out.data().size());
    return out.data();
}

// QBuffer reads through a non-const array, hence the copy. The total passed is the compressed
// size, which ends up in the first volume's header. Any outcome other than Ok fails the calling
// test with the writer's error text, and the file list is returned either way.
QStringList writeVolumes(const QByteArray &compressed, const QString &target, qint64 capacity,
                         const VolumeHooks &hooks = VolumeHooks::defaults())
{
    QByteArray c = compressed;
    QBuffer in(&c);
    in.open(QIODevice::ReadOnly);
    const auto res = writeDumpVolumes(in, c.size(), target, capacity, hooks);
    EXPECT_EQ(res.outcome, VolumeWriteResult::Ok) << res.error.toStdString();
    return res.files;
}

// A stream that deflate shrinks to about half.
QByteArray plainStream(int size)
{
    QByteArray out;
    out.reserve(size);
    // The fixed seed makes every run build the same bytes. Each round appends a 32-byte pattern
    // blob seeded from the generator's top byte, then 16 bytes taken straight from the generator.
    quint32 x = 12345;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out.append(archivefixture::patternBlob(32, int(x >> 24)));
        for (int i = 0; i < 8; ++i) {
            x = x * 1103515245u + 12345u;
            out.append(char(x >> 16)).append(char(x >> 24));
        }
    }
    // The last round may overshoot, so the result is cut to exactly size bytes.
    out.truncate(size);
    return out;
}

QStringList leftTempFiles(const QString &dir)
{
    // Hidden is included so that dot-named temporary files also count as left behind.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(ArchiveVolumes, SplitSizesFollowTheBlocks)
{
    const QString dir = testenv::freshDir();
    // At capacity 1 the first volume holds the 4-byte header plus 1,376,256 bytes (21 × 65,536),
    // and the second holds another 1,376,256. The third holds the remaining 247,488 bytes, so only
    // the first volume carries the header.
    const QByteArray three = QByteArray(3'000'000, 'z');
    const QStringList files = writeVolumes(three, dir + "/export.dat", volumeCapacity(1));
    ASSERT_EQ(files, QStringList({dir + "/export.dat", dir + "/export.001", dir + "/export.002"}));
    EXPECT_EQ(QFileInfo(files[0]).size(), 1'376'260);
    EXPECT_EQ(QFileInfo(files[1]).size(), 1'376'256);
    EXPECT_EQ(QFileInfo(files[2]).size(), 247'488);
    // The header is the compressed size, little-endian: 3,000,000.
    EXPECT_EQ(fileBytes(files[0]).left(4), QByteArray::fromHex("C0C62D00"));
    // Without the header, the volumes concatenate back to the input.
    EXPECT_EQ(fileBytes(files[0]).mid(4) + fileBytes(files[1]) + fileBytes(files[2]), three);

    // Capacity 3 gives 327,680-byte volumes (5 × 65,536). So 1,100,000 bytes need three full
    // volumes and a fourth of 116,960.
    const QStringList small = writeVolumes(QByteArray(1'100'000, 'y'), dir + "/small.dat", volumeCapacity(3));
    ASSERT_EQ(small.size(), 4);
    EXPECT_EQ(QFileInfo(small[0]).size(), 327'684);
    EXPECT_EQ(QFileInfo(small[1]).size(), 327'680);
    EXPECT_EQ(QFileInfo(small[2]).size(), 327'680);

    // Capacity 0 puts everything in one file: 100 bytes plus the header.
    const QStringList one = writeVolumes(QByteArray(100, 'x'), dir + "/one.dat", volumeCapacity(0));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(QFileInfo(one[0]).size(), 104);

    // The number replaces the last suffix, zero-padded to three digits. A dot in a folder name is
    // left alone, and a name without a suffix gets one appended.
    EXPECT_EQ(nextVolumeName("/a.b/export.dat", 1), "/a.b/export.001");
    EXPECT_EQ(nextVolumeName("/a.b/export.001", 12), "/a.b/export.012");
    EXPECT_EQ(nextVolumeName("/a.b/export", 2), "/a.b/export.002");
}

TEST(ArchiveVolumes, RemovableTargetAsksForDisksAndCancelRemovesVolumes)
{
    const QString dir = testenv::freshDir();
    QList<std::pair<MessageId, QString>> asked;
    int fullAnswers = 0;
    VolumeHooks h = VolumeHooks::defaults();
    // Every target counts as removable, so each volume after the first is prompted for with
    // NextDisk.
    h.isRemovableTarget = [](const QString &) { return true; };
    // The second disk is full once, then swapped; the third is full for good.
    int disk = 0;
    // Trace: export.dat goes to disk 0, which has room. The prompt for export.001 moves to disk 1,
    // which reports 1000 bytes free, so DiskFull is asked; the answer swaps to disk 2 and the
    // write retries. The prompt for export.002 moves to disk 3, which is full again, and refusing
    // DiskFull cancels the export.
    h.freeSpace = [&](const QString &) -> qint64 { return disk == 1 || disk >= 3 ? 1000 : 10'000'000; };
    h.ask = [&](MessageId msg, const QString &name) {
        asked.append({msg, QFileInfo(name).fileName()});
        if (msg == MessageId::NextDisk)
            ++disk;
        if (msg == MessageId::DiskFull) {
            ++fullAnswers;
            if (disk == 1) {
                disk = 2;
                return true;
            }
            return false;
        }
        return true;
    };
    QByteArray c(3'000'000, 'q');
    QBuffer in(&c);
    in.open(QIODevice::ReadOnly);
    const auto res = writeDumpVolumes(in, c.size(), dir + "/export.dat", volumeCapacity(1), h);
    // Refusing a DiskFull prompt ends the export as Cancelled rather than as a target failure.
    EXPECT_EQ(res.outcome, VolumeWriteResult::Cancelled);
    const QList<std::pair<MessageId, QString>> expected = {{MessageId::NextDisk, "export.001"},
                                                           {MessageId::DiskFull, "export.001"},
                                                           {MessageId::NextDisk, "export.002"},
                                                           {MessageId::DiskFull, "export.002"}};
    EXPECT_EQ(asked, expected);
    // The volumes already written on earlier disks are deleted on cancel.
    EXPECT_TRUE(leftTempFiles(dir).isEmpty()) << leftTempFiles(dir).join(',').toStdString();
}

// The mail's and upload's archives are named after a patient in a folder
// others may reach: a link planted at any volume's name is replaced, and the
// file it points to is kept; a FIFO there is left alone and ends the export
// without a wait, removing the volumes written before it.
TEST(ArchiveVolumes, PlantedLinksAreReplacedNeverWrittenThrough)
{
    const QString dir = testenv::freshDir();
    // The link target lives outside the export folder and must keep its content.
    const QString victim = testenv::freshDir("home") + "/.bashrc";
    putFile(victim, "user's own\n");
    ASSERT_TRUE(QFile::link(victim, dir + "/mail.vpd"));
    ASSERT_TRUE(QFile::link(victim, dir + "/mail.001"));
    QByteArray c(1'000'000, 'q');
    // Half of capacity 1 is 688,128 bytes, so 1,000,000 bytes take exactly two volumes, and both
    // of their names are planted links.
    const QStringList files = writeVolumes(c, dir + "/mail.vpd", volumeCapacity(1) / 2);
    EXPECT_EQ(files, (QStringList{dir + "/mail.vpd", dir + "/mail.001"}));
    EXPECT_EQ(fileBytes(victim), "user's own\n");
    for (const QString &f : files)
        EXPECT_FALSE(QFileInfo(f).isSymLink()) << f.toStdString();
    // Only the first volume adds the 4-byte header.
    EXPECT_EQ(fileBytes(dir + "/mail.vpd").size() + fileBytes(dir + "/mail.001").size(), c.size() + 4);

    ASSERT_TRUE(QFile::remove(dir + "/mail.001"));
    // The first volume is written before the FIFO is reached, which is why its removal is checked
    // below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/mail.001").constData(), 0600), 0);
    QBuffer again(&c);
    again.open(QIODevice::ReadOnly);
    const auto refused = writeDumpVolumes(again, c.size(), dir + "/mail.vpd", volumeCapacity(1) / 2,
                                          VolumeHooks::defaults());
    EXPECT_EQ(refused.outcome, VolumeWriteResult::TargetFailed);
    EXPECT_TRUE(refused.error.contains("FIFO")) << refused.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/mail.vpd"));
    EXPECT_EQ(fileBytes(victim), "user's own\n");
    EXPECT_TRUE(leftTempFiles(dir).isEmpty()) << leftTempFiles(dir).join(',').toStdString();
}

TEST(ArchiveFile, CompressedSplitSetReadsBack)
{
    const QString dir = testenv::freshDir();
    const QString tmp = testenv::freshDir("tmp");
    const QByteArray plain = plainStream(6'000'000);
    const QByteArray z = deflated(plain);
    // Large enough that capacity 3 has to split it.
    ASSERT_GT(z.size(), 1'000'000);
    // The deflated data carry a zlib header, not a raw deflate stream.
    EXPECT_EQ(z.left(2), QByteArray::fromHex("789C"));

    // Index 0 writes one file and index 3 splits it; both must read back to the same plain bytes.
    for (int sizeIndex : {0, 3}) {
        SCOPED_TRACE(sizeIndex);
        const QStringList files = writeVolumes(z, dir + "/export.dat", volumeCapacity(sizeIndex));
        EXPECT_EQ(files.size() > 1, sizeIndex != 0);
        // The header holds the compressed size, not counting itself.
        EXPECT_EQ(qFromLittleEndian<qint32>(fileBytes(files[0]).constData()), z.size());
        DumpFileReader reader(tmp);
        ASSERT_TRUE(reader.open(dir + "/export.dat", VolumeHooks::defaults())) << reader.failureDetail().toStdString();
        EXPECT_EQ(reader.stream().readAll(), plain);
        // close() must delete the joined temporary file.
        reader.close();
        EXPECT_TRUE(leftTempFiles(tmp).isEmpty());
        // Removed so that the next capacity starts without this one's volumes.
        for (const QString &f : files)
            QFile::remove(f);
    }
}

TEST(ArchiveFile, MissingVolumeCanBeSuppliedAtThePrompt)
{
    const QString dir = testenv::freshDir();
    const QString tmp = testenv::freshDir("tmp");
    const QByteArray plain = plainStream(3'000'000);
    const QStringList files = writeVolumes(deflated(plain), dir + "/export.dat", volumeCapacity(3));
    ASSERT_GE(files.size(), 2);
    const QString parked = dir + "/parked";
    // The second volume is moved away, so opening the set has to prompt for export.001.
    ASSERT_TRUE(QFile::rename(files[1], parked));
    VolumeHooks h = VolumeHooks::defaults();
    QStringList asked;
    // The first OK comes while the file is still absent, so the reader must ask again for the same
    // name. The second answer puts the file back.
    h.ask = [&](MessageId msg, const QString &name) {
        asked << QStringLiteral("%1 %2").arg(msg == MessageId::NextDisk ? "next" : "other", QFileInfo(name).fileName());
        if (asked.size() == 2)
            QFile::rename(parked, name);
        return true;  // OK, also the first time without a disk
    };
    DumpFileReader reader(tmp);
    ASSERT_TRUE(reader.open(files[0], h)) << reader.failureDetail().toStdString();
    // Two prompts for the same volume, with no failure in between.
    EXPECT_EQ(asked, QStringList({"next export.001", "next export.001"}));
    EXPECT_EQ(reader.stream().readAll(), plain);
}

TEST(ArchiveFile, BrokenFilesEndWithTheirMessageAndLeaveNoTemporaryFile)
{
    const QString dir = testenv::freshDir();
    const QString tmp = testenv::freshDir("tmp");
    const QByteArray plain = plainStream(200'000);
    const QByteArray z = deflated(plain);
    // Prefixes a chosen size header, which need not match the data.
    auto withSize = [](qint32 n, const QByteArray &data) {
        char b[4];
        qToLittleEndian(n, b);
        return QByteArray(b, 4) + data;
    };
    // The damage is one byte flipped in the middle, the last byte of the Adler-32 trailer changed,
    // and 100 bytes cut from the end. Each of these shows only while inflating.
    QByteArray flipped = z;
    flipped[z.size() / 2] = char(flipped[z.size() / 2] ^ 0x55);
    QByteArray badAdler = z;
    badAdler[z.size() - 1] = char(badAdler[z.size() - 1] ^ 1);
    const QByteArray cut = z.left(z.size() - 100);

    // Broken compressed data show when the stream is read, before its records
    // are stored.
    auto outcome = [&](DumpFileReader &reader, const VolumeHooks &h) {
        // Opening can fail with its own message. Otherwise the stream is read to its end, and
        // finish(0, ...) must confirm a complete, checked stream; any failure there counts as
        // DecompressFailed.
        if (!reader.open(dir + "/export.dat", h))
            return reader.failureMessage();
        reader.stream().readAll();
        QString why;
        return reader.stream().finish(0, why) ? MessageId::None : MessageId::DecompressFailed;
    };
    // Zero, negative and missing size headers end as DecompressFailed without any prompt. A size
    // larger than the file makes the reader prompt for export.001; the hook refuses, so the
    // message is NextDisk.
    const struct { const char *name; QByteArray file; MessageId message; const char *asked; } cases[] = {
        {"flipped byte", withSize(z.size(), flipped), MessageId::DecompressFailed, ""},
        {"bad Adler-32", withSize(z.size(), badAdler), MessageId::DecompressFailed, ""},
        {"cut short", withSize(cut.size(), cut), MessageId::DecompressFailed, ""},
        {"size zero", withSize(0, z), MessageId::DecompressFailed, ""},
        {"size negative", withSize(-5, z), MessageId::DecompressFailed, ""},
        {"no size", QByteArray("\x01\x02", 2), MessageId::DecompressFailed, ""},
        {"N beyond the data", withSize(z.size() + 10, z), MessageId::NextDisk, "export.001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putFile(dir + "/export.dat", c.file);
        QStringList asked;
        VolumeHooks h = VolumeHooks::defaults();
        // Any prompt here must be for a next volume, and refusing it ends the open.
        h.ask = [&](MessageId msg, const QString &name) {
            EXPECT_EQ(msg, MessageId::NextDisk);
            asked << QFileInfo(name).fileName();
            return false;
        };
        {
            // The inner scope destroys the reader before the temporary folder is checked.
            DumpFileReader reader(tmp);
            EXPECT_EQ(outcome(reader, h), c.message) << reader.failureDetail().toStdString();
        }
        EXPECT_EQ(asked.join(','), QLatin1String(c.asked));
        EXPECT_TRUE(leftTempFiles(tmp).isEmpty());
    }

    DumpFileReader missing(tmp);
    EXPECT_FALSE(missing.open(dir + "/nothing.dat", VolumeHooks::defaults()));
    EXPECT_EQ(missing.failureMessage(), MessageId::ImportFileOpenFailed);
    // A temporary folder that does not exist fails when the joined file is created.
    DumpFileReader noTemp(dir + "/no-such-folder");
    EXPECT_FALSE(noTemp.open(dir + "/export.dat", VolumeHooks::defaults()));
    EXPECT_EQ(noTemp.failureMessage(), MessageId::TempFileCreateFailed);

    // A three-volume set without its last volume.
    const QStringList files = writeVolumes(deflated(plainStream(3'000'000)), dir + "/set.dat", volumeCapacity(3));
    ASSERT_GE(files.size(), 3);
    // Without its third volume, the set makes the reader ask for set.002 once and stop when
    // refused.
    QFile::remove(files[2]);
    QStringList asked;
    VolumeHooks h = VolumeHooks::defaults();
    h.ask = [&](MessageId, const QString &name) {
        asked << QFileInfo(name).fileName();
        return false;
    };
    DumpFileReader reader(tmp);
    EXPECT_FALSE(reader.open(files[0], h));
    EXPECT_EQ(reader.failureMessage(), MessageId::NextDisk);
    EXPECT_EQ(asked, QStringList("set.002"));
    EXPECT_TRUE(leftTempFiles(tmp).isEmpty());
}

TEST(ArchiveFile, InflatesNoFurtherThanItsReaderAsks)
{
    const QString dir = testenv::freshDir();
    const QString tmp = testenv::freshDir("tmp");
    // 2 GiB of zeros behind a short text, a couple of megabytes compressed.
    const QByteArray z = archivefixture::zerosBomb("head", 2LL << 30);
    ASSERT_LT(z.size(), 4'000'000);
    writeVolumes(z, dir + "/bomb.dat", 0);

    DumpFileReader reader(tmp);
    ASSERT_TRUE(reader.open(dir + "/bomb.dat", VolumeHooks::defaults())) << reader.failureDetail().toStdString();
    char b[10];
    // Reading ten bytes inflates exactly ten, not the whole 2 GiB.
    ASSERT_EQ(reader.stream().read(b, 10), 10);
    EXPECT_EQ(QByteArray(b, 4), "head");
    EXPECT_EQ(reader.stream().inflated(), 10);
    QString why;
    // With gigabytes of zeros still ahead, finish fails and its message mentions continuing.
    // Inflation stays within ten bytes, one block and 4096 bytes of slack.
    EXPECT_FALSE(reader.stream().finish(kDumpBlockSize, why));
    EXPECT_TRUE(why.contains("continue")) << why.toStdString();
    EXPECT_LE(reader.stream().inflated(), 10 + kDumpBlockSize + 4096);

    // The same stream read to its end is whole: the fixture's zlib data are good.
    const QByteArray small = archivefixture::zerosBomb("head", 3 * (1 << 20) + 5);
    writeVolumes(small, dir + "/small.dat", 0);
    DumpFileReader whole(tmp);
    ASSERT_TRUE(whole.open(dir + "/small.dat", VolumeHooks::defaults()));
    EXPECT_EQ(whole.stream().readAll(), "head" + QByteArray(3 * (1 << 20) + 5, '\0'));
    EXPECT_TRUE(whole.stream().finish(0, why)) << why.toStdString();
}

TEST(ArchiveFile, JoiningStopsBeforeTheTemporaryFolderFillsUp)
{
    const QString dir = testenv::freshDir();
    const QString tmp = testenv::freshDir("tmp");
    const QByteArray z = deflated(plainStream(400'000));
    writeVolumes(z, dir + "/a.dat", 0);
    VolumeHooks h = VolumeHooks::defaults();
    // Free space one byte short of kDumpMinFreeTemp plus the compressed size is refused with
    // DecompressFailed, and nothing is left in the temporary folder.
    h.freeSpace = [&](const QString &) { return kDumpMinFreeTemp + z.size() - 1; };
    DumpFileReader reader(tmp);
    EXPECT_FALSE(reader.open(dir + "/a.dat", h));
    EXPECT_EQ(reader.failureMessage(), MessageId::DecompressFailed);
    EXPECT_TRUE(leftTempFiles(tmp).isEmpty());
    // The exact sum is enough to join.
    h.freeSpace = [&](const QString &) { return kDumpMinFreeTemp + z.size(); };
    DumpFileReader fits(tmp);
    EXPECT_TRUE(fits.open(dir + "/a.dat", h)) << fits.failureDetail().toStdString();
}
