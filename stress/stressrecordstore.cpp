/*
 * Collects one stress test's records in memory in the order made, mirrors each block into a
 * private temporary file, and at the end stores the assembled blob as one database row. beginTest
 * opens a fresh folder and file; storeAnalysisRecord, storeSnapshot and writeFinalRecords all go
 * through append, which pushes a list block and writes a copy block. storeTest assembles
 * ergoRecordList, inserts it in one write transaction and, on success, removes the copy and hands
 * a GDT answer to the host. A refused store sets m_storeFailed, so the next discard (run by
 * beginTest and the destructor too) keeps the copy's folder on disk instead of deleting it.
 */
#include "stress/stressrecordstore.h"

#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "stress/stressgdt.h"

#include <QDir>
#include <algorithm>
#include <cstring>

namespace sirmon {

namespace {

// The statement returns the new row's code, which execReturningKey reads into m_storedCode.
const char InsertStressSql[] =
    "insert into ecg (patientcode,ekgdate,comment,ekgtype,lastmod,ekg) "
    "values (:apatcode,:aekgdate,:acomment,:aekgtype,:alm,:aekg) returning code";
// The ekgtype value every row stored here gets.
constexpr int StressRecordingKind = 22;

// Count is clamped to 0..N, so a negative or oversized engine count never reads past the array: a
// count of 600 on a 500-element array views 500 elements, -1 views none.
template <typename T, size_t N>
std::span<const T> firstEntries(const std::array<T, N> &a, int count)
{
    return std::span<const T>(a.data(), size_t(std::clamp(count, 0, int(N))));
}

} // namespace

StressRecordStore::~StressRecordStore()
{
    // After a refused store this keeps the copy on disk; otherwise it deletes it.
    discard();
}

void StressRecordStore::beginTest()
{
    // Clears the previous test's records and copy first; a copy kept after a refused store
    // survives this call.
    discard();
    m_storedCode = -1;
    // The copy holds a patient's ECG: a folder of its own that only this user
    // can enter, and a file only this user can read.
    m_copyDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sirmon-stress-XXXXXX"));
    // Reset per test, so each test logs at most one failed copy write.
    m_copyFailureLogged = false;
    // Without a folder the test runs with no copy: m_copy stays closed and append fills the list
    // alone.
    if (!m_copyDir->isValid()) {
        writeDebugLog(QStringLiteral("stress copy folder not created: ") + m_copyDir->errorString(), 0);
        m_copyDir.reset();
        return;
    }
    m_copy.setFileName(m_copyDir->filePath(QStringLiteral("vstergo.tmp")));
    if (m_copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        m_copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    else
        writeDebugLog(QStringLiteral("stress copy not created: ") + m_copy.errorString(), 0);
}

void StressRecordStore::append(const QByteArray &listBlock, const QByteArray &copyBlock)
{
    ergoRecordList.push_back(listBlock);
    // The copy is a safety net only: a failed write leaves the record in the list.
    if (m_copy.isOpen() && m_copy.write(copyBlock) != copyBlock.size() && !m_copyFailureLogged) {
        m_copyFailureLogged = true;
        writeDebugLog(QStringLiteral("stress copy not written: ") + m_copy.errorString(), 0);
    }
    // Flushed after each block so the file holds every block written so far if the program stops
    // mid-test.
    if (m_copy.isOpen())
        m_copy.flush();
}

void StressRecordStore::storeAnalysisRecord(const std::uint8_t *analysis, int size)
{
    // A negative size becomes an empty span.
    const std::span<const std::uint8_t> block(analysis, size_t(std::max(0, size)));
    // The list gets the fixed 12,288-byte form, the copy the analysis's own size, so the two
    // blocks can differ in length.
    append(analysisRecord(block), analysisCopyRecord(block));
}

void StressRecordStore::storeSnapshot(int timeMs, int load)
{
    // With no ring or detector attached the snapshot is built from an empty ring and null
    // averages; with no header source it gets the word for all filters off.
    static const InputRingBuffer emptyRing;
    const InputRingBuffer &ring = m_sources.ring ? *m_sources.ring : emptyRing;
    const int header = m_sources.snapshotHeaderWord ? m_sources.snapshotHeaderWord() : snapshotHeaderWord(false, false, false);
    const QByteArray b = snapshotRecord(header, timeMs, load, ring,
                                        m_sources.detector ? m_sources.detector->averagedBeats : nullptr);
    append(b, b);
}

// Only when records 1 and 2 are both full-size snapshots (kind 1 in the low five bits) are the
// third's 2,000 raw frames (64,000 bytes after its 12-byte head) copied over the second's; headers
// and averages stay.
void StressRecordStore::fixDemoSnapshots()
{
    if (ergoRecordList.size() < 3)
        return;
    QByteArray &second = ergoRecordList[1];
    const QByteArray &third = ergoRecordList[2];
    const auto isSnapshot = [](const QByteArray &b) { return b.size() == ergorecord::SnapshotSize && (b[0] & 0x1F) == 1; };
    if (isSnapshot(second) && isSnapshot(third))
        std::memcpy(second.data() + 12, third.constData() + 12, size_t(ergorecord::SnapshotFrames) * 32);
}

void StressRecordStore::writeFinalRecords(const StressEngine &engine)
{
    // Trends, readings and load changes are each clipped to at most 500 entries before encoding.
    const QByteArray st = stTrendRecord(firstEntries(engine.trendStArray(), engine.trendCount));
    const QByteArray hr = hrTrendRecord(firstEntries(engine.trendHrArray(), engine.trendCount));
    std::vector<BpReading> bp = m_sources.bp ? m_sources.bp->readings() : std::vector<BpReading>{};
    if (bp.size() > size_t(ergorecord::MaxEntries))
        bp.resize(size_t(ergorecord::MaxEntries));
    const QByteArray bpb = bpRecord(bp);
    const QByteArray loads = loadRecord(firstEntries(engine.loadChangeArray(), engine.loadCount));
    const QByteArray program = programRecord(engine.program);
    // These five records always follow the analysis and snapshot records, in this order.
    for (const QByteArray *b : {&st, &hr, &bpb, &loads, &program})
        append(*b, *b);
}

bool StressRecordStore::storeTest(const StressEngine &engine, const QString &comment)
{
    // A test with no trend rows is refused silently: records and copy are left untouched.
    if (engine.trendCount <= 0)
        return false;
    // Closing flushes the copy; it stays on disk until the store succeeds.
    if (m_copy.isOpen())
        m_copy.close();
    // One time serves as the recording date, the row's last-modified time and the GDT answer's
    // time.
    const QDateTime t0 = m_host.now();
    const QByteArray blob = assembleStressBlob(ergoRecordList);
    // The comment goes to the database with CRLF line ends and to the GDT answer as separate
    // lines.
    const QStringList lines = comment.isEmpty() ? QStringList() : comment.split(QLatin1Char('\n'));
    QString error;
    const qint32 patient = m_host.patientCode();
    if (patient < 0) {
        error = QStringLiteral("no patient chosen");
    } else {
        try {
            WriteScope w(m_host.database());
            // A patient deleted meanwhile (by another workstation) would leave the
            // test in no list: refused, it stays on disk and in the window.
            if (!patientExists(w, patient))
                throw DbError(MessageTable[MessageId::NoPatientSelected]);
            QSqlQuery q = w.setSql(QLatin1String(InsertStressSql));
            setParamInteger(q, QStringLiteral(":apatcode"), FieldType::Integer, patient);
            setParamDateTime(q, QStringLiteral(":aekgdate"), FieldType::DateTime, t0);
            setParamString(q, QStringLiteral(":acomment"), FieldType::String, lines.join(QStringLiteral("\r\n")));
            setParamInteger(q, QStringLiteral(":aekgtype"), FieldType::Integer, StressRecordingKind);
            setParamDateTime(q, QStringLiteral(":alm"), FieldType::DateTime, t0);
            setParamBlob(q, QStringLiteral(":aekg"), blob);
            m_storedCode = w.execReturningKey(q);
            w.commit();
        } catch (const DbError &e) {
            // A failed store leaves no stored code, so storedCode reports -1.
            m_storedCode = -1;
            error = e.message();
        }
    }
    if (!error.isEmpty()) {
        // Records and copy stay; the user can store again.
        m_storeFailed = true;
        writeDebugLog(QStringLiteral("stress test not stored: ") + error, 0);
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return false;
    }
    m_storeFailed = false;
    // Only after a successful store is the copy deleted and the host told the recordings changed.
    removeCopy();
    m_host.recordingsChanged();
    StressGdtInput gdt;
    gdt.t0 = t0;
    gdt.programName = engine.program.name;
    gdt.targetHr = engine.program.targetHr;
    gdt.recoveryStart = engine.program.recoveryStart;
    // The GDT answer gets the same clipped trend and load lists the blob was built from.
    gdt.trendHr = firstEntries(engine.trendHrArray(), engine.trendCount);
    gdt.loads = firstEntries(engine.loadChangeArray(), engine.loadCount);
    gdt.comments = lines;
    m_host.appendStressGdtAnswer(stressGdtBlock(gdt));
    return true;
}

void StressRecordStore::removeCopy()
{
    // The file is closed before its folder is removed; clearing the name makes copyPath return "".
    if (m_copy.isOpen())
        m_copy.close();
    if (m_copyDir)
        m_copyDir->remove();
    m_copyDir.reset();
    m_copy.setFileName(QString());
}

void StressRecordStore::discard()
{
    if (m_storeFailed && m_copyDir) {
        // A test the database refused stays on disk for whoever can rescue it.
        if (m_copy.isOpen())
            m_copy.close();
        // Without this the folder would be deleted when the QTemporaryDir is destroyed by the
        // reset below.
        m_copyDir->setAutoRemove(false);
        // The path is logged before the file name is cleared.
        writeDebugLog(QStringLiteral("unstored stress test kept in ") + m_copy.fileName(), 0);
        m_copyDir.reset();
        m_copy.setFileName(QString());
    } else {
        removeCopy();
    }
    ergoRecordList.clear();
    // Cleared so the next discard deletes the following test's copy unless its store also fails.
    m_storeFailed = false;
}

} // namespace sirmon
