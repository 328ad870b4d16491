/*
 * Fills a RecordingModel's slots from stored ecg rows or from a just-received block, and reports
 * everything else in a ViewerLoad. Every row passes the same check: rowRefusal rejects its type or
 * length, then loadRow parses it and clears the slot again on a parse error. loadStoredRecordings
 * clears all slots and fills slots 1.. in descending code order. It may then add the newest
 * earlier reference in slot 0 before planning the pages. The just-received openers use slot 1
 * only, and COMMENT holds the opinion, read and written by code.
 */
#include "viewer/viewerloading.h"

#include "core/datefmt.h"
#include "core/dberror.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/texttables.h"
#include "core/writescope.h"

#include <QByteArray>
#include <algorithm>

namespace sirmon {

namespace {

const QString OneEcgRow = QStringLiteral(
    "select ekgdate,coalesce(referencia,'F') referencia ,coalesce(pc,'F') pc,ekg,ekgtype "
    "from ecg where code=?");
const QString NewestEarlierReference = QStringLiteral(
    "select code,ekgdate,ekgtype,ekg from ecg where ekgdate<(select ekgdate from ecg where code=?) "
    "and coalesce(referencia,'F')='T' and patientcode=? order by ekgdate desc");
const QString EcgComment = QStringLiteral("select comment from ecg where code=?");
const QString EcgCommentUpdate = QStringLiteral("update ecg set comment=?,lastmod=? where code=?");

std::span<const std::uint8_t> bytesOf(const QByteArray &a)
{
    return {reinterpret_cast<const std::uint8_t *>(a.constData()), static_cast<std::size_t>(a.size())};
}

// Why a stored row cannot go into a slot, or "" when it can be tried.
QString rowRefusal(int ekgType, qsizetype length)
{
    // Types 5 and 22..31 are refused outright; a block longer than MaxRecordingSize is refused
    // before any parse.
    if (ekgType == 5 || (ekgType >= 22 && ekgType <= 31))
        return QStringLiteral("EKGTYPE %1 is no analysed recording").arg(ekgType);
    if (length > qsizetype(MaxRecordingSize))
        return QStringLiteral("%1 bytes do not fit a %2-byte slot").arg(length).arg(MaxRecordingSize);
    return {};
}

// Loads one row's block into a slot; the reason when it did not fit.
QString loadRow(RecordingModel &model, int slot, int ekgType, const QByteArray &blob, bool withMeasurements,
                bool forceSingleLead)
{
    const QString refusal = rowRefusal(ekgType, blob.size());
    if (!refusal.isEmpty())
        return refusal;
    const int kind = slotKindOf(ekgType, slot);
    // forceSingleLead, used for the reference slot, turns off the twelve-lead layout whatever the
    // kind and length say.
    const bool twelve = !forceSingleLead && twelveLeadOf(kind, std::size_t(blob.size()));
    const RecordingError e = model.loadAndParse(slot, bytesOf(blob), kind, twelve, withMeasurements);
    if (!e.ok()) {
        // Clears the slot so that nothing of the failed parse stays in it.
        model.clearSlot(slot);
        return QString::fromStdString(e.message);
    }
    return {};
}

} // namespace

QString storedRecordingProblem(int ekgType, const QByteArray &blob)
{
    // A throwaway model, so checking a row never touches a window's slots; slot 1 with
    // measurements matches the opener's current recording.
    RecordingModel model;
    return loadRow(model, 1, ekgType, blob, true, false);
}

QString skippedRecordingText(qint32 code, const QString &reason)
{
    return MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(code) + QStringLiteral(") ") + reason;
}

QList<qint32> sortedViewCodes(QList<qint32> codes)
{
    std::sort(codes.begin(), codes.end(), std::greater<>());
    return codes;
}

ViewerLoad loadStoredRecordings(Database &db, RecordingModel &model, const ViewerPatient &patient,
                                const QList<qint32> &codes)
{
    ViewerLoad load;
    load.patient = patient;
    // The refusal comes before the slots are cleared, so a model already on show keeps its
    // recordings.
    if (codes.size() > MaxViewedRecordings) {
        load.refusedMessage = MessageId::TooManyRecordsMax5;
        return load;
    }
    for (int s = 0; s < RecordingSlots; ++s)
        model.clearSlot(s);
    model.clearMeasurements();

    // Each code keeps its slot in the sorted order: a row that cannot be
    // loaded leaves its slot empty, and the count is what was selected.
    QStringList dates;
    int slot = 0;
    int loaded = 0;
    // Example: codes 12, 40, 7 are read as 40, 12, 7 into slots 1, 2, 3. If 12 fails, slot 2 stays
    // empty and recordCount is still 3.
    for (const qint32 code : sortedViewCodes(codes)) {
        ++slot;
        QSqlQuery q = db.openSql(OneEcgRow, {code});
        if (!q.isValid()) {
            load.skipped << skippedRecordingText(code, QStringLiteral("no such row"));
            continue;
        }
        const QDateTime date = storedRecordingTime(q.value(0));
        const bool reference = q.value(1).toString().trimmed() == QLatin1String("T");
        const bool pc = q.value(2).toString().trimmed() == QLatin1String("T");
        const QByteArray blob = q.value(3).toByteArray();
        const int ekgType = q.value(4).toInt();
        q.finish();
        // Only slot 1, the current recording, is parsed with its measurements.
        const QString reason = loadRow(model, slot, ekgType, blob, slot == 1, false);
        if (!reason.isEmpty()) {
            load.skipped << skippedRecordingText(code, reason);
            continue;
        }
        if (slot == 1) {
            load.recordDate = date;
            // A PC-marked recording counts as a reference too, which then keeps a reference from
            // being loaded beside it.
            load.isReference = reference || pc;
        }
        load.ecgCodes[std::size_t(slot)] = code;
        load.pcFlags[std::size_t(slot)] = pc ? 1 : 0;
        dates << formatDateTimeStr(date);
        ++loaded;
    }
    // With nothing loaded recordCount stays 0, so ok() is false; skipped still says why.
    if (loaded == 0)
        return load;
    load.recordCount = slot;
    load.caption = recordingCaption(patient.name, dates);

    // The slot parsed last leaves its count behind; the current recording's
    // own count is what the report draws, and the last parse must not decide it.
    const int kind1 = model.slotAttr[7];
    if (!load.isReference && kindTakesReference(kind1) && patient.code > 0) {
        // Rows come newest first, so only the first is used: the latest reference of this patient
        // dated before slot 1's recording.
        QSqlQuery q = db.openSql(NewestEarlierReference, {load.ecgCodes[1], patient.code});
        if (q.isValid()) {
            const qint32 refCode = q.value(0).toInt();
            const int ekgType = q.value(2).toInt();
            const QByteArray blob = q.value(3).toByteArray();
            q.finish();
            // The reference is parsed without measurements and always single-lead; slotKindOf
            // gives it kind 2 for types below 6 or 25.
            const QString reason = loadRow(model, 0, ekgType, blob, false, true);
            if (reason.isEmpty()) {
                load.hasReference = true;
                load.referenceCode = refCode;
            } else {
                load.skipped << skippedRecordingText(refCode, reason);
            }
        }
    }
    model.rhythmCount = model.slotRecordings[1].rhythmCount;
    // An empty slot 1 leaves code 0 here, for which readEcgComment returns "" without a query.
    load.opinion = readEcgComment(db, load.ecgCodes[1]);
    load.opinionLoaded = true;
    load.pages = planPages(kind1, load.recordCount, model.questionnaireShown, false);
    return load;
}

QString recordingCaption(const QString &patientName, const QStringList &dates)
{
    return QStringLiteral("Offline ECG info: ") + patientName + QStringLiteral(" (") + dates.join(QLatin1Char(','))
           + QStringLiteral(")");
}

ViewerLoad loadJustReceived(RecordingModel &model, std::span<const std::uint8_t> block, int kind,
                            const ViewerPatient *patient, const QDateTime &now)
{
    ViewerLoad load;
    for (int s = 0; s < RecordingSlots; ++s)
        model.clearSlot(s);
    model.clearMeasurements();
    // The block has no EKGTYPE, so the caller's kind goes straight to the parser, and the
    // twelve-lead flag comes from the kind and the block length.
    const RecordingError e = model.loadAndParse(1, block, kind, twelveLeadOf(kind, block.size()), true);
    if (!e.ok()) {
        // Code 0 in the skipped text: the block has no row yet.
        load.skipped << skippedRecordingText(0, QString::fromStdString(e.message));
        return load;
    }
    load.recordDate = now;
    load.isReference = true;
    load.recordCount = 1;
    // Not stored yet: no row of its own, so no code that could name another
    // patient's recording.
    load.ecgCodes[1] = 0;
    // Any non-null patient, whatever its code, makes the recording storable through the store
    // button.
    if (patient) {
        load.patient = *patient;
        load.notStored = true;
        load.storeButton = true;
        load.caption = recordingCaption(patient->name, {formatDateTimeStr(now)});
    } else {
        load.patient.code = -1;
        load.patient.name = QStringLiteral("??????");
        load.patient.birthDate = now;
        load.caption = QStringLiteral("Offline ECG info: VISTU");
    }
    load.pages = planPages(kind, 1, model.questionnaireShown, true);
    return load;
}

ViewerLoad loadOlderFamilyDownload(RecordingModel &model, std::span<const std::uint8_t> block,
                                   const QDateTime &now)
{
    ViewerLoad load = loadJustReceived(model, block, 0, nullptr, now);
    // Patient code 1 replaces the -1 of loadJustReceived's no-patient case.
    load.patient.code = 1;
    load.patient.name = QStringLiteral("??????");
    load.patient.diagnosis = QStringLiteral("From Vistu");
    load.patient.doctor = QStringLiteral("??????");
    load.caption = QStringLiteral("Offline ECG info: Vistu");
    // The older family's memory read always carries the eight measured leads.
    load.pages.set(ViewerPage::ThreeD, load.ok());
    return load;
}

QString readEcgComment(Database &db, qint32 code)
{
    if (code <= 0)
        return {};
    return db.queryValue(EcgComment, {code});
}

void writeEcgComment(Database &db, qint32 code, const QString &comment, const QDateTime &now)
{
    // An unstored recording (code 0) has no row to update, so the write is refused as a database
    // error before any write scope opens.
    if (code <= 0)
        throw DbError(QStringLiteral("The recording is not stored"));
    WriteScope w(db);
    w.execSql(EcgCommentUpdate, {comment, now, code});
    // Reached only after the update ran; a throwing execSql skips the commit.
    w.commit();
}

} // namespace sirmon
