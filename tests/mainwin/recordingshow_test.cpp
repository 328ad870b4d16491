// Whether the window a recording's kind opens in could show it: the check an
// archive import asks before it stores a recording, against recordings made by
// the generator and the stress record's own record builders.
#include "mainwin/recordinglaunch.h"
#include "stress/stressrecord.h"
#include "tests/support/testenv.h"
#include "tools/recgen/recordingwriter.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QByteArray planned(int kind, std::size_t size = 0)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(recgen::sampleSpec(kind, size));
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// `frames` frames of `words` little-endian words each, a slow ramp.
QByteArray frames(int frames, int words)
{
    QByteArray out(frames * words * 4, '\0');
    for (int i = 0; i < frames * words; ++i)
        qToLittleEndian<qint32>(i % 997, out.data() + 4 * i);
    return out;
}

QByteArray stressRecord()
{
    const std::vector<std::int16_t> hr{80, 120, 90};
    return assembleStressBlob({programRecord(ErgoProgram{}),
                               hrTrendRecord(hr)});
}

} // namespace

TEST(RecordingShowCheck, EachKindIsCheckedByTheWindowThatOpensIt)
{
    const QString programDir = testenv::freshDir(QStringLiteral("prog"));
    struct Case
    {
        const char *what;
        qint32 kind;
        bool pc;
        QByteArray blob;
        bool shown;
    };
    const Case cases[] = {
        {"an analysed recording", 12, false, planned(12), true},
        {"a kind-12 blob of 1,000 bytes", 12, false, QByteArray(1000, '\x11'), false},
        {"an older-family block without a kind", 0, false, planned(1), true},
        {"15 MiB of zeros without a kind", 0, false, QByteArray(15 << 20, '\0'), false},
        {"an older-family reference", 2, true, planned(2), true},
        {"a stress record", 22, true, stressRecord(), true},
        {"48 KB of zeros as a stress record", 22, true, QByteArray(48 << 10, '\0'), false},
        {"a long recording made here", 5, true, frames(500, 12), true},
        {"a long recording of one frame", 26, true, frames(1, 12), false},
        // Not made here: the list hands it to the viewer, which shows no long kind.
        {"a long recording made elsewhere", 5, false, frames(500, 12), false},
        {"a raw recording", 30, true, frames(1001, 9), true},
        {"a raw recording without its filler", 31, true, frames(1, 9), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = recordingShowProblem(c.kind, c.pc, c.blob, programDir);
        EXPECT_EQ(why.isEmpty(), c.shown) << why.toStdString();
    }
}
