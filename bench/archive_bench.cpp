// Patient archives: the export of tens of megabytes of recordings against
// plain zlib deflate of the same uncompressed stream in memory, and the import
// of 1,000 and 10,000 recordings into a fresh database (seconds per recording).
#include "core/database.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archiveformat.h"
#include "archive/archivemerge.h"
#include "archive/archivewriter.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <zlib.h>

using namespace sirmon;

namespace {

// Twelve interleaved 16-bit leads at 500 Hz: baseline wander, a beat every
// ~0.8 s with P, QRS and T waves, and a little noise; as a recording's samples
// compress, neither zeros nor random bytes.
QByteArray ecgLikeBlob(int bytes, int seed)
{
    // Each frame is 24 bytes (12 leads of 2 bytes), so a size not divisible by 24 leaves a zeroed
    // tail; for example, 100,000 bytes gives 4,166 frames and 16 trailing zero bytes.
    QByteArray b(bytes, '\0');
    // The seed sets both the noise generator's starting state and a time offset, so each seed
    // gives its own blob and the same seed gives the same blob again.
    quint32 x = quint32(seed) * 2654435761u + 7;
    const int frames = bytes / 24;
    for (int f = 0; f < frames; ++f) {
        // Shifting the clock by seed*37 samples moves each blob's phase within the beat, so
        // recordings with nearby seeds do not line up.
        const double t = (f + seed * 37) / 500.0;
        // Position within the 0.8 s cycle; each wave below is a Gaussian bump centred on a fixed
        // point of that cycle: P at 0.10 s, QRS at 0.25 s with a negative dip at 0.27 s, and T at
        // 0.50 s.
        const double beat = std::fmod(t, 0.8);
        const double p = 80 * std::exp(-std::pow((beat - 0.10) / 0.02, 2));
        const double qrs = 1200 * std::exp(-std::pow((beat - 0.25) / 0.008, 2)) - 200 * std::exp(-std::pow((beat - 0.27) / 0.01, 2));
        const double tw = 250 * std::exp(-std::pow((beat - 0.50) / 0.05, 2));
        const double wander = 60 * std::sin(t * 0.6 + seed);
        for (int lead = 0; lead < 12; ++lead) {
            // One linear congruential step per sample; only its high bits are used, as noise.
            x = x * 1103515245u + 12345u;
            const double gain = 0.4 + 0.1 * lead;
            // (x >> 28) & 7 gives 0..7, so after subtracting 3 the noise is -3..+4; the gain rises
            // from 0.4 on lead 0 to 1.5 on lead 11, which keeps every sample under about 2,400,
            // far inside the 16-bit range.
            const qint16 v = qint16(std::lround((p + qrs + tw) * gain + wander + int((x >> 28) & 7) - 3));
            qToLittleEndian(v, b.data() + f * 24 + lead * 2);
        }
    }
    // The first byte is forced to 1, so no blob starts with a zero byte whatever the first sample
    // was.
    b[0] = 1;
    return b;
}

// Pairs a test database's file path with its open data module; patients holds the codes inserted
// into it, in insertion order, and only fillExportDb fills it.
struct Db
{
    QString path;
    std::unique_ptr<Database> dm;
    QList<qint32> patients;
};

// Opening happens here, so an open failure propagates to the caller; main catches DbError around
// the export fill.
Db newDb()
{
    Db d;
    d.path = testenv::freshDatabase();
    DbSettings s;
    s.fbdb = d.path;
    d.dm = std::make_unique<Database>(s);
    d.dm->open();
    return d;
}

// Filled once in main before any benchmark runs, and shared read-only by the deflate and export
// benchmarks.
Db gExportDb;
QByteArray gPlainStream;
// Mean deflate seconds, written by BM_DeflateInMemory; BM_ExportArchive divides by it.
double gDeflateSeconds = 0;
constexpr int kExportPatients = 4, kExportRecordings = 100, kExportBlob = 100'000;  // 40 MB

void fillExportDb()
{
    gExportDb = newDb();
    // Every insert runs in one write scope and becomes visible only at the commit below, which the
    // snapshot read further down depends on.
    WriteScope w(*gExportDb.dm);
    for (int p = 0; p < kExportPatients; ++p) {
        // The returned generated key is kept, both for this patient's recording rows and as the
        // export's patient list.
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into patient (name, keresztnev, header) values (?, ?, ?) returning code"),
            {QStringLiteral("Beteg %1").arg(p), QStringLiteral("Árvíztűrő"), QString(64, QLatin1Char('A' + p))});
        gExportDb.patients << code;
        // Recordings are one day apart, the minute is the patient index, and each blob has its own
        // seed p*1000+r; patient 2's recording 5 uses seed 2005.
        for (int r = 0; r < kExportRecordings; ++r)
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, pc, referencia, ekg, lastmod) "
                                     "values (?, ?, 12, 'T', 'F', ?, ?)"),
                      {code, QDateTime(QDate(2024, 1, 1).addDays(r), QTime(10, p, 0), Qt::UTC),
                       ecgLikeBlob(kExportBlob, p * 1000 + r), QDateTime(QDate(2024, 1, 1).addDays(r), QTime(10, p, 0), Qt::UTC)});
    }
    w.commit();
    // The same stream, uncompressed, in memory.
    QBuffer buf(&gPlainStream);
    buf.open(QIODevice::WriteOnly);
    // The same source and stream-writer calls build the dump without compression, so its size is
    // the input size used by both benchmarks' byte rates.
    DbArchiveSource src(*gExportDb.dm);
    // Every read below falls between beginSnapshot and endSnapshot.
    src.beginSnapshot();
    DumpStreamWriter writer(buf);
    writer.writeHeader(kExportPatients);
    for (qint32 code : gExportDb.patients) {
        std::optional<ArchivePatient> p;
        QList<qint32> recs;
        src.readPatient(code, p);
        src.recordingCodes(code, std::nullopt, recs);
        // The recording count is written ahead of the recordings, which is why the codes are
        // listed before any recording is read.
        writer.writePatient(*p, qint32(recs.size()));
        for (qint32 rc : recs) {
            std::optional<ArchiveRecording> r;
            src.readRecording(rc, r);
            writer.writeRecording(*r);
        }
    }
    src.endSnapshot();
}

void BM_DeflateInMemory(benchmark::State &state)
{
    // compressBound is zlib's worst-case output size, so one compress2 call always fits.
    std::vector<Bytef> out(compressBound(uLong(gPlainStream.size())));
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // compress2 takes len as the buffer capacity and overwrites it with the compressed size,
        // so it is reset on every iteration.
        uLongf len = uLongf(out.size());
        compress2(out.data(), &len, reinterpret_cast<const Bytef *>(gPlainStream.constData()), uLong(gPlainStream.size()),
                  Z_DEFAULT_COMPRESSION);
        // Only compress2 is timed; with 3 fixed iterations, gDeflateSeconds is the mean of 3 runs.
        total += t.nsecsElapsed() / 1e9;
        ++n;
        state.counters["compressed_MB"] = double(len) / 1e6;
    }
    // Registered before the export benchmark, so the baseline exists when the ratio is taken; if
    // this benchmark is filtered out the value stays 0.
    gDeflateSeconds = total / n;
    state.counters["stream_MB"] = double(gPlainStream.size()) / 1e6;
    // Both benchmarks count the uncompressed stream size as bytes processed, so their rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * gPlainStream.size());
}

void BM_ExportArchive(benchmark::State &state)
{
    const QString dir = testenv::freshDir(QStringLiteral("export"));
    ArchiveExportRequest req;
    req.mode = ArchiveExportRequest::Archive;
    req.patientCodes = gExportDb.patients;
    req.target = dir + QStringLiteral("/export.dat");
    req.tempDir = dir;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // A new source on each iteration, inside the timed span.
        DbArchiveSource src(*gExportDb.dm);
        const ArchiveExportResult res = exportArchive(src, req, VolumeHooks::defaults());
        total += t.nsecsElapsed() / 1e9;
        ++n;
        if (!res.ok)
            state.SkipWithError("export failed");
    }
    // Above 1 means the export is slower than plain deflate; for example, 0.9 s against 0.6 s
    // gives 1.5, and 0 is reported when deflate did not run.
    state.counters["ratio_to_deflate"] = gDeflateSeconds > 0 ? (total / n) / gDeflateSeconds : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * gPlainStream.size());
}

// An archive of `patients` x 100 recordings of 20 KB, written once.
QString importArchive(int patients)
{
    const QString file = testenv::freshDir(QStringLiteral("import")) + QStringLiteral("/archive.dat");
    QBuffer z;
    z.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer and the deflate device before z.data() is read; finish()
        // writes out the rest of the deflate stream.
        DeflateDevice d(z);
        DumpStreamWriter w(d);
        w.writeHeader(patients);
        for (int p = 0; p < patients; ++p) {
            ArchivePatient ap;
            // Patient codes run from 1 to patients and recording codes are p*100+r+1, so patient 0
            // owns recordings 1..100 and patient 1 owns 101..200.
            ap.code = p + 1;
            ap.name = QStringLiteral("Beteg %1").arg(p);
            ap.firstName = QStringLiteral("Éva");
            ap.taj = QString::number(100000000 + p);
            ap.header = QString::number(p).rightJustified(64, QLatin1Char('F'));
            w.writePatient(ap, 100);
            for (int r = 0; r < 100; ++r) {
                ArchiveRecording ar;
                ar.code = p * 100 + r + 1;
                ar.patientCode = ap.code;
                // The patient index goes into the milliseconds, which QTime accepts only below
                // 1000, so it holds for up to 1,000 patients.
                ar.ekgDate = *stampFromDateTime(QDateTime(QDate(2024, 1, 1).addDays(r), QTime(9, 0, 0, p), Qt::UTC));
                ar.kind = 12;
                ar.pc = true;
                ar.ekg = ecgLikeBlob(20'000, p * 100 + r);
                // Recordings are paired: an even r points to the next code and an odd r to the
                // previous one, so 1 and 2 point at each other, as do 3 and 4.
                ar.partnerCode = r % 2 == 0 ? ar.code + 1 : ar.code - 1;
                ar.recorderPatientId = 1;
                ar.recorderDate = 0;
                w.writeRecording(ar);
            }
        }
        d.finish();
    }
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    // The file is a 4-byte little-endian length of the compressed data, followed by that data.
    char n[4];
    qToLittleEndian(qint32(z.data().size()), n);
    f.write(n, 4);
    f.write(z.data());
    return file;
}

void BM_ImportArchive(benchmark::State &state)
{
    // The argument is the patient count, 10 or 100, that is 1,000 or 10,000 recordings.
    const int patients = int(state.range(0));
    // The archive is written once, outside the measured loop, and reused by every iteration.
    const QString file = importArchive(patients);
    const QString tmp = testenv::freshDir(QStringLiteral("tmp"));
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        // Creating the fresh database is paused, so only the store setup and the import are timed.
        state.PauseTiming();
        Db db = newDb();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        DbArchiveStore store(*db.dm);
        ArchiveImporter imp(store);
        if (!imp.importFile(file, tmp, VolumeHooks::defaults()))
            state.SkipWithError(imp.failureDetail().toUtf8().constData());
        total += t.nsecsElapsed() / 1e9;
        ++n;
        state.PauseTiming();
        // The data module is released before its file is removed.
        db.dm.reset();
        QFile::remove(db.path);
        state.ResumeTiming();
    }
    // Mean import time divided by the recording count; for example, 50 s for 10,000 recordings
    // gives 0.005.
    state.counters["s_per_recording"] = total / n / (patients * 100.0);
}

} // namespace

BENCHMARK(BM_DeflateInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportArchive)->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration per size, because each import is long.
BENCHMARK(BM_ImportArchive)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Firebird's lock and temp directories are pointed at a per-process directory before any
    // database is opened.
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
    benchmark::Initialize(&argc, argv);
    try {
        std::fprintf(stderr, "filling the export database...\n");
        // Filled before RunSpecifiedBenchmarks, so the deflate and export benchmarks read the same
        // data and the same plain stream.
        fillExportDb();
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared data module is closed after the benchmarks and before the application object goes
    // away.
    gExportDb.dm.reset();
    return 0;
}
