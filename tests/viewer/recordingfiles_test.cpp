// The generator program's files, loaded from disk and parsed with the kind and
// values their manifests give.
#include "core/ekgkinds.h"
#include "tests/support/testenv.h"
#include "tests/support/realrecording.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordinglayout.h"
#include "viewer/recordingmodel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

using namespace sirmon;

namespace {

// Both overloads pass the bytes and their length to recordingDefect, which returns null when the
// block counts as a recording of its kind and a non-null pointer otherwise.
const char *defectOf(const QByteArray &data)
{
    return recordingDefect(reinterpret_cast<const std::uint8_t *>(data.constData()),
                           static_cast<std::size_t>(data.size()));
}

const char *defectOf(const std::vector<std::uint8_t> &data)
{
    return recordingDefect(data.data(), data.size());
}

// Reads "key value" lines. The key ends at the first space, and lines with no space or a leading
// space are skipped. A repeated key keeps its last value. A file that cannot be opened gives an
// empty map, so later lookups yield empty strings and toInt gives 0.
std::map<QString, QString> readManifest(const QString &path)
{
    std::map<QString, QString> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int sp = line.indexOf(' ');
        if (sp > 0)
            m[QString::fromLatin1(line.left(sp))] = QString::fromLatin1(line.mid(sp + 1));
    }
    return m;
}

} // namespace

TEST(RecordingFiles, EveryGeneratedFileParsesToItsManifest)
{
    const QString dir = testenv::freshDir(QStringLiteral("recgen"));
    // Runs the generator into a fresh directory and waits up to 30 seconds. It must write exactly
    // 50 blocks, each with a manifest of the same base name ending in .txt.
    QProcess p;
    p.start(QStringLiteral(RECGEN_PROGRAM), {dir});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

    const QStringList bins = QDir(dir).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    ASSERT_EQ(bins.size(), 50);
    auto model = std::make_unique<RecordingModel>();
    for (const QString &bin : bins) {
        SCOPED_TRACE(bin.toStdString());
        QFile f(dir + QLatin1Char('/') + bin);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        auto man = readManifest(dir + QLatin1Char('/') + QString(bin).replace(QStringLiteral(".bin"), QStringLiteral(".txt")));
        const int kind = man[QStringLiteral("kind")].toInt();
        ASSERT_EQ(data.size(), man[QStringLiteral("size")].toInt());
        const bool twelve = man[QStringLiteral("twelve_lead_area")] == QStringLiteral("1");
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                                  static_cast<std::size_t>(data.size()));
        const RecordingError e = model->loadAndParse(1, bytes, kind, twelve, true);
        ASSERT_TRUE(e.ok()) << e.message;
        const int decoded = man[QStringLiteral("rhythm_samples")].toInt();
        // The parser drops one decoded sample and keeps whole groups of five: 3967 decoded samples
        // give n = 3966, and (3966 − 1) / 5 = 793.
        const int n = decoded - 1;
        EXPECT_EQ(model->rhythmCount, (n - n % 5) / 5);
        // Only manifests that list a heart rate carry the measurement values compared here.
        if (man.count(QStringLiteral("heart_rate"))) {
            EXPECT_EQ(model->heartRate, man[QStringLiteral("heart_rate")].toInt());
            EXPECT_EQ(model->qrsDuration, man[QStringLiteral("qrs_ms")].toInt());
            EXPECT_EQ(model->redAlarms, man[QStringLiteral("red_alarms")].toInt());
        }
        // slotAttr[13] is slot 1's filter code, which only kinds 6 and above carry.
        if (kind >= 6) {
            EXPECT_EQ(model->slotAttr[13], man[QStringLiteral("filter_code")].toInt());
        }
        EXPECT_EQ(model->slotRecordings[1].rawCount, man[QStringLiteral("raw_samples")].toInt());
        // A non-empty answers entry in the manifest must match a shown page, and an empty one a
        // hidden page.
        EXPECT_EQ(model->questionnaireShown, !man[QStringLiteral("answers")].isEmpty());
        if (kind >= 6)
            EXPECT_EQ(defectOf(data), nullptr);
    }
}

// Every block of the current family the generator writes, as the recorder
// fills it or as a demonstration shows it, counts as a recording of its kind;
// so does the one made from the real recording.
TEST(RecordingFiles, WellFormedBlocksOfEveryKindPass)
{
    int kinds = 0;
    for (const recgen::GeneratedKind &g : recgen::generatedKinds()) {
        // Only the current family, kinds 6 to 21, is checked; the final count proves that all 16
        // were produced.
        if (g.kind < 6)
            continue;
        ++kinds;
        SCOPED_TRACE(g.kind);
        const std::uint32_t stamp = recgen::packStamp(2063, 12, 31, 23, 59, 59);
        // Two sample variants and two demonstration plans per kind, each written by the generator
        // and each required to pass recordingDefect.
        for (const recgen::RecordingSpec &plan :
             {recgen::sampleSpec(g.kind, g.size, 0), recgen::sampleSpec(g.kind, g.size, 1),
              recgen::demoSpec(g.kind, g.size, false, stamp), recgen::demoSpec(g.kind, g.size, true, stamp)}) {
            const recgen::WriteResult w = recgen::writePlannedRecording(plan);
            ASSERT_TRUE(w.ok()) << w.error;
            EXPECT_EQ(defectOf(w.bytes), nullptr);
        }
    }
    EXPECT_EQ(kinds, 16);

    const std::string ecg = RECSIM_ECG_FILE;
    // Skips unless a real recording is available. The generator then builds a resting-analysis
    // block from it, which must be 12288 bytes and pass the same check.
    REQUIRE_REAL_RECORDING(!ecg.empty(), "../shared/data/ecg");
    const QString out = testenv::freshDir(QStringLiteral("realblock")) + QStringLiteral("/rest.bin");
    QProcess p;
    p.start(QStringLiteral(RECGEN_PROGRAM), {QStringLiteral("--resting-analysis"), QString::fromStdString(ecg), out});
    ASSERT_TRUE(p.waitForFinished(30000)) << "recgen --resting-analysis did not finish";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray real = f.readAll();
    ASSERT_EQ(real.size(), 12288);
    EXPECT_EQ(defectOf(real), nullptr);
}

// Random bytes with a flag byte (every byte names a kind), the kind's size and
// a time stamp that unpacks are what a stray file looks like to the header
// alone: none of them is taken for a recording.
TEST(RecordingFiles, RandomBlocksWithAValidHeadAreNotRecordings)
{
    // A fixed seed keeps the 200 draws repeatable.
    std::mt19937 rng(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    int accepted = 0;
    std::map<int, int> kindsSeen;
    for (int n = 0; n < 200; ++n) {
        const int flags = byte(rng);
        const int kind = ekgTypeFromFlags(std::uint8_t(flags));
        ++kindsSeen[kind];
        // The block has its kind's size and random contents. Byte 0 then gets the flag byte and
        // bytes 2 to 5 the stamp, lowest byte first.
        std::vector<std::uint8_t> b(std::size_t(ekgTypeBlobSize(kind, 0)));
        for (auto &x : b)
            x = std::uint8_t(byte(rng));
        b[0] = std::uint8_t(flags);
        const std::uint32_t stamp = recgen::packStamp(2000 + byte(rng) % 64, 1 + byte(rng) % 12, 1 + byte(rng) % 28,
                                                      byte(rng) % 24, byte(rng) % 60, byte(rng) % 60);
        for (int i = 0; i < 4; ++i)
            b[std::size_t(2 + i)] = std::uint8_t(stamp >> (8 * i));
        // The head must parse, so any refusal below comes from the body and not from the header.
        ASSERT_TRUE(readRecordingHead(b.data(), std::int64_t(b.size())).has_value());
        if (!defectOf(b))
            ++accepted;
    }
    // Accepting any of these random blocks would mean recordingDefect passes noise as a recording.
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(kindsSeen.size(), 14u);   // every kind a flag byte names was tried
}
