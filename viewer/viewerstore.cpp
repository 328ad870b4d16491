/*
 * Stores a recording shown in the viewer as a new ecg row. planStoredBlock chooses the EKGTYPE and
 * stored length, and storedMarksOf chooses the reference and PC marks. storeViewedRecording then
 * refuses a short copy and reads the patient's header. It writes that header over the start of an
 * older-protocol block and inserts the row in one write scope, returning the new code or why
 * nothing was stored.
 */
#include "viewer/viewerstore.h"

#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/ekgkinds.h"
#include "core/writescope.h"

#include <QSqlQuery>

namespace sirmon {

namespace {
const char InsertEcgSql[] =
    "insert into ecg (patientcode,ekgdate,referencia,pc,ekg,kutyuid,kutyupatid,kutyuekgdate,ekgtype,lastmod) "
    "values (:apatcode,:adate,:aref,:apc,:aekg,:akutyuid,:akutyupatid,:akutyudate,:aekgtype,:alm) returning code";

QString mark(bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); }
} // namespace

StoredBlockPlan planStoredBlock(bool newProtocol, std::uint8_t firstByte, bool twelveLead, int deviceType)
{
    StoredBlockPlan olderFamily{1, 8192};
    // Older family: 8,192 bytes as kind 1, or 12,288 bytes as kind 3 for a twelve-lead recording
    // unless the device type is 2 or 4.
    if (twelveLead && deviceType != 2 && deviceType != 4)
        olderFamily = {3, 12288};
    if (!newProtocol)
        return olderFamily;
    // The new protocol takes the kind from the first byte's flags; the older plan's size is passed
    // to ekgTypeBlobSize as well.
    const int kind = ekgTypeFromFlags(firstByte);
    return {kind, ekgTypeBlobSize(kind, olderFamily.size)};
}

StoredMarks storedMarksOf(bool pcFlag, bool storeAsReference)
{
    // Without the PC flag the row is always a reference and never PC, whatever storeAsReference
    // says.
    return pcFlag ? StoredMarks{true, storeAsReference} : StoredMarks{false, true};
}

ViewerStoreResult storeViewedRecording(Database &db, const ViewerStoreRequest &request)
{
    ViewerStoreResult r;
    // An empty copy is planned as if its first byte were 0.
    const std::uint8_t first = request.copy.isEmpty() ? 0 : std::uint8_t(request.copy.front());
    const StoredBlockPlan plan = planStoredBlock(request.newProtocol, first, request.twelveLead, request.deviceType);
    r.kind = plan.kind;
    if (request.copy.size() < plan.size) {
        r.outcome = ViewerStoreResult::TooShort;
        r.error = QStringLiteral("kind %1: %2 bytes, %3 needed").arg(plan.kind).arg(request.copy.size()).arg(plan.size);
        writeDebugLog(QStringLiteral("recording not stored: ") + r.error, 0);
        return r;
    }
    // A longer copy is cut to the planned size.
    r.blob = request.copy.left(plan.size);
    const StoredMarks marks = storedMarksOf(request.pcFlag, request.storeAsReference);
    try {
        WriteScope w(db);
        QSqlQuery h = w.execSql(QStringLiteral("select header from patient where code=?"), {request.patientCode});
        // Without a patient row nothing is inserted and the returned blob is empty.
        if (!h.next()) {
            r.outcome = ViewerStoreResult::NoPatient;
            r.blob.clear();
            writeDebugLog(QStringLiteral("recording not stored: no patient %1").arg(request.patientCode), 0);
            return r;
        }
        r.header = hexToPatientHeader(h.value(0).toString());
        h.finish();
        // Only the older protocol gets the patient header written over the block's first bytes.
        if (!request.newProtocol)
            r.blob.replace(0, int(r.header.size()),
                           QByteArray(reinterpret_cast<const char *>(r.header.data()), qsizetype(r.header.size())));
        QSqlQuery q = w.setSql(QLatin1String(InsertEcgSql));
        setParamInteger(q, QStringLiteral(":apatcode"), FieldType::Integer, request.patientCode);
        setParamDateTime(q, QStringLiteral(":adate"), FieldType::DateTime, request.when);
        setParamString(q, QStringLiteral(":aref"), FieldType::String, mark(marks.reference));
        setParamString(q, QStringLiteral(":apc"), FieldType::String, mark(marks.pc));
        setParamBlob(q, QStringLiteral(":aekg"), r.blob);
        // Without a linked raw recording (code <= 0) the column is stored as NULL.
        if (request.linkedRawCode > 0)
            setParamInteger(q, QStringLiteral(":akutyuid"), FieldType::Integer, request.linkedRawCode);
        else
            setParamNull(q, QStringLiteral(":akutyuid"), FieldType::Integer);
        setParamNull(q, QStringLiteral(":akutyupatid"), FieldType::Integer);
        setParamNull(q, QStringLiteral(":akutyudate"), FieldType::Integer);
        setParamInteger(q, QStringLiteral(":aekgtype"), FieldType::Integer, plan.kind);
        setParamDateTime(q, QStringLiteral(":alm"), FieldType::DateTime, request.when);
        r.code = w.execReturningKey(q);
        w.commit();
        r.outcome = ViewerStoreResult::Stored;
    } catch (const DbError &e) {
        r.outcome = ViewerStoreResult::Failed;
        r.code = 0;
        r.error = e.message();
        writeDebugLog(QStringLiteral("recording not stored: ") + r.error, 0);
    }
    return r;
}

} // namespace sirmon
