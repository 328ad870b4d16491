/*
 * Turns a stored raw recording into a fixed five-plane export file, and names and places that
 * file. exportRawRecording reads the recording's blob by code and parses it with
 * parseRawRecording. It then checks the four offsets, packs the frames with packRawExport, and
 * writes the bytes through QSaveFile. The name helpers build a base from the patient's names and a
 * recording time; rawExportFileName appends the offsets, and rawExportPath places the name in the
 * folder of the RawFname setting. patientRawRecordings and patientExportName supply the codes and
 * the name text for a patient-wide export.
 */
#include "exchange/rawexport.h"

#include "core/datefmt.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "exchange/recordingmatch.h"
#include "recorder/rawrecording.h"

#include <QDir>
#include <QSaveFile>
#include <QSqlQuery>

namespace sirmon {

namespace {

const QString RawRecordingBlob = QStringLiteral("select ekg from ecg where code=?");
const QString RawRecordingsOfPatient =
    QStringLiteral("select code,ekgdate from ecg where ekgtype in (30,31) and patientcode=?");
// A patient without a first name (parameter files, older archives) keeps the name.
const QString PatientNameText =
    QStringLiteral("select coalesce(name,'')||' '||coalesce(keresztnev,'') from patient where code=?");

} // namespace

RawExportOffsets currentRawExportOffsets()
{
    // Reads the settings globals at each call, so a change to them shows in the next export.
    return {RawOffset1, RawOffset2, RawOffset3, RawOffset4};
}

bool rawExportOffsetsValid(const RawExportOffsets &offsets)
{
    // Offset o selects word o-1 of a frame, so 1..9 covers w[0]..w[8]; a 0 or a 10 would index
    // outside the frame.
    for (int o : offsets)
        if (o < 1 || o > 9)
            return false;
    return true;
}

QByteArray packRawExport(std::span<const RawFrame> frames, const RawExportOffsets &offsets, bool useCnr)
{
    // Frames beyond the first 8192 are ignored; fewer frames or a bad offset give an empty array
    // rather than a short file.
    if (frames.size() < std::size_t(RawExportSamples) || !rawExportOffsetsValid(offsets))
        return {};
    // Channel c's high byte of sample n goes to byte c*8192+n. The low-bit bytes follow from
    // 4*8192 on.
    QByteArray out(RawExportBytes, '\0');
    auto *bytes = reinterpret_cast<quint8 *>(out.data());
    for (int n = 0; n < RawExportSamples; ++n) {
        const RawFrame &f = frames[std::size_t(n)];
        quint8 low = 0;
        for (int c = 0; c < 4; ++c) {
            int32_t word = f.w[offsets[std::size_t(c)] - 1];
            // Offsets 4..9 are the chest leads V1..V6, so only those are re-referenced; offsets
            // 1..3 pass unchanged.
            if (useCnr && offsets[std::size_t(c)] >= 4) {
                // Unsigned sum: recorder garbage in I and II must not overflow.
                const int32_t sum = int32_t(uint32_t(f.w[1]) + uint32_t(f.w[2]));
                // sum / 3 is signed division and truncates toward zero; the subtraction is done
                // unsigned, so it wraps instead of overflowing.
                word = int32_t(uint32_t(word) - uint32_t(sum / 3));
            }
            // Only the low 16 bits of the 32-bit word take part in the packing.
            const quint16 v = quint16(uint32_t(word));
            // Bit 15 becomes bit 7, and bits 2..8 become bits 0..6; bits 9..14 are dropped.
            // Example: v = 0x8157 gives 0x80 | 0x55 = 0xD5.
            bytes[c * RawExportSamples + n] = quint8(((v >> 8) & 0x80) | ((v >> 2) & 0x7F));
            // Channel c's two lowest bits land in bits 2c and 2c+1. Example: v & 3 = 3 on channel
            // 2 sets 0x30.
            low |= quint8((v & 0x3) << (2 * c));
        }
        bytes[4 * RawExportSamples + n] = low;
    }
    return out;
}

QString rawExportFileName(const QString &base, const RawExportOffsets &offsets)
{
    QString blanksJoined = base;
    // Blanks become '_' before safeFileName sees them. Example: base "A B" with offsets {2,3,4,9}
    // gives safeFileName("A_B") + "_2349.ekg".
    blanksJoined.replace(QLatin1Char(' '), QLatin1Char('_'));
    QString name = safeFileName(blanksJoined) + QLatin1Char('_');
    for (int o : offsets)
        name += QString::number(o);
    return name + QStringLiteral(".ekg");
}

QString rawExportPath(const QString &rawFname, const QString &fileName)
{
    // Only '/' counts as a separator, so a RawFname without '/' puts the file in the working
    // folder.
    const qsizetype slash = rawFname.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QDir::current().absoluteFilePath(fileName);
    // Keeps everything up to and including the last slash and drops the file part of RawFname.
    return rawFname.left(slash + 1) + fileName;
}

QString singleRawExportBase(const QString &name, const QString &firstName, const QString &itemText)
{
    // The severity prefix is stripped before trimming, so the 19 characters start at the date-time
    // text itself.
    const QString when = recordingItemBody(itemText).trimmed().left(19);
    // The outer trim removes a leading blank when both names are empty.
    return (name.trimmed() + QLatin1Char(' ') + firstName.trimmed() + QLatin1Char('_') + when).trimmed();
}

QString patientRawExportBase(const QString &patientName, const QDateTime &recorded)
{
    return (patientName + QLatin1Char('_') + formatDateTimeStr(recorded)).trimmed();
}

QList<PatientRawRecording> patientRawRecordings(Database &dm, qint32 patientCode)
{
    QList<PatientRawRecording> out;
    QSqlQuery q = dm.openSql(RawRecordingsOfPatient, {patientCode});
    // The query is used as already positioned on its first row, so an empty result gives an empty
    // list.
    for (; q.isValid(); q.next())
        out.push_back({q.value(0).toInt(), storedRecordingTime(q.value(1))});
    q.finish();
    return out;
}

QString patientExportName(Database &dm, qint32 patientCode)
{
    // The trim removes the joining blank when either name part is stored as null or empty.
    return dm.queryValue(PatientNameText, {patientCode}).trimmed();
}

RawExportOutcome exportRawRecording(Database &dm, qint32 code, const QString &path, const RawExportOffsets &offsets,
                                    bool useCnr)
{
    QByteArray blob;
    {
        QSqlQuery q = dm.openSql(RawRecordingBlob, {code});
        if (!q.isValid())
            return {RawExportOutcome::NoRow, {}};
        blob = q.value(0).toByteArray();
        q.finish();
    }
    // The last stored frame is the filler, not a sample.
    RawRecording rec;
    QString parseError;
    // A parse error and a recording with too few frames both report TooShort; the parser's text is
    // not passed on.
    if (!parseRawRecording(blob, &rec, &parseError) || rec.frames.size() < std::size_t(RawExportSamples))
        return {RawExportOutcome::TooShort, {}};
    // Checked after the row and its length, so NoRow and TooShort take precedence over an offset
    // error; the check also gives a message where packRawExport would only return empty bytes.
    if (!rawExportOffsetsValid(offsets)) {
        return {RawExportOutcome::Failed,
                QStringLiteral("RawOffset %1 %2 %3 %4: every offset must be 1 to 9")
                    .arg(offsets[0]).arg(offsets[1]).arg(offsets[2]).arg(offsets[3])};
    }
    const QByteArray bytes = packRawExport(rec.frames, offsets, useCnr);
    QSaveFile f(path);
    // QSaveFile replaces the file at path only on commit, so a failed open, short write or commit
    // leaves any earlier file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return {RawExportOutcome::Failed, f.errorString()};
    return {RawExportOutcome::Written, {}};
}

} // namespace sirmon
