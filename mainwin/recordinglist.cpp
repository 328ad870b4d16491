/*
 * Loads one patient's recordings newest first and turns each row into the list's text: a severity
 * prefix, the date-time and the kind's label. Only the head of each block is kept, because the
 * severity reads no statement level past it.
 */
#include "mainwin/recordinglist.h"
#include "core/datefmt.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "mainwin/severity.h"

namespace sirmon {

namespace {
// Null referencia and pc columns read as 'F', so later comparisons with "T" treat them as unset.
const QString RecordingsOfPatient = QStringLiteral(
    "select ekgdate,code,coalesce(referencia,'F') referencia ,coalesce(pc,'F') pc,ekgtype,ekg "
    "from ecg where patientcode=:apatientcode order by ekgdate desc");
} // namespace

QList<RecordingListRow> loadRecordingList(Database &dm, qint32 patientCode)
{
    QList<RecordingListRow> rows;
    QSqlQuery q = dm.setSql(RecordingsOfPatient);
    q.bindValue(QStringLiteral(":apatientcode"), patientCode);
    dm.openQuery(q);
    for (; q.isValid(); q.next()) {
        RecordingListRow r;
        r.ekgDate = storedRecordingTime(q.value(0));
        r.code = q.value(1).toInt();
        r.referencia = q.value(2).toString().trimmed();
        r.pc = q.value(3).toString().trimmed();
        bool ok = false;
        const int kind = q.value(4).toInt(&ok);
        // A null or non-numeric ekgtype counts as kind 1; the null is checked as well as the
        // conversion flag.
        r.ekgType = (ok && !q.value(4).isNull()) ? kind : 1;
        // At most 8192 bytes are kept, and a shorter block is kept whole.
        r.ekgHead = q.value(5).toByteArray().left(RecordingHeadBytes);
        rows.push_back(std::move(r));
    }
    q.finish();
    return rows;
}

QString recordingItemText(const RecordingListRow &row)
{
    QString label;
    ekgTypeLabel(row.ekgType, label);
    // The date follows the global DateTimeFormatStr, so the item text changes with that setting.
    return formatDateTime(DateTimeFormatStr, row.ekgDate) + label;
}

QString recordingListText(const RecordingListRow &row, const SeverityWeights &weights)
{
    // Marking the row as a reference lowers the severity's minimum counted level from 2 to 1.
    return severityPrefix(row.ekgType, row.ekgHead, row.referencia == QLatin1String("T"), weights)
           + recordingItemText(row);
}

SeverityWeights currentSeverityWeights()
{
    SeverityWeights w;
    w.rhythm = RhythmWeights;
    w.depol = DepolWeights;
    w.repol = RepolWeights;
    return w;
}

int storedRecordingKind(Database &dm, qint32 code)
{
    bool ok = false;
    const int kind = dm.queryValue(QStringLiteral("select ekgtype from ecg where code=?"), {code}).toInt(&ok);
    return ok ? kind : 1;
}

} // namespace sirmon
