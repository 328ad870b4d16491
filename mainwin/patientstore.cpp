/*
 * Reads, lists, inserts, updates and deletes patient rows and their ECG recordings. The list and
 * count statements follow the current PatientListQuery, which starts unfiltered. Writes run inside
 * a WriteScope and commit only after every statement has succeeded. Update, insert and delete
 * failures arrive as DbError; the delete calls catch it and return it in DeleteOutcome. A
 * recording deletion can also append the deleted recordings' times to the caller's parameter file.
 * Columns that the edit fields do not carry are carried over on update. They are left null on
 * insert.
 */
#include "mainwin/patientstore.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/ekgkinds.h"
#include "core/inifile.h"
#include "core/patientheader.h"
#include "core/writescope.h"

#include <QSqlRecord>

namespace sirmon {

namespace {

// These are the columns that the edit fields do not hold, read so that an update can write them
// back unchanged.
const QString StoredKeepers = QStringLiteral(
    "select COMMENT, GDT_ID, HEADER, KUTYUID, KUTYUPROFILE from PATIENT where CODE=?");

// Binds the parameters shared by the insert and modify statements; each statement adds its own for
// the kept columns.
void bindInput(QSqlQuery &q, const PatientInput &in)
{
    // The short display name is not entered: it is the first six characters of the
    // long one, the most that the recorder's display and the patient header hold.
    setParamString(q, QStringLiteral(":abecenev"), FieldType::String, in.displayName2.left(6));
    setParamString(q, QStringLiteral(":abecenev2"), FieldType::String, in.displayName2);
    setParamString(q, QStringLiteral(":adiagnosis"), FieldType::Memo, in.diagnosis);
    setParamString(q, QStringLiteral(":adoctor"), FieldType::String, in.doctor);
    setParamString(q, QStringLiteral(":akeresztnev"), FieldType::String, in.firstName);
    setParamString(q, QStringLiteral(":amother"), FieldType::String, in.mother);
    setParamString(q, QStringLiteral(":aname"), FieldType::String, in.name);
    // No sex choice is stored as NULL, not as an empty string.
    if (in.sex.isEmpty())
        setParamNull(q, QStringLiteral(":asex"), FieldType::String);
    else
        setParamString(q, QStringLiteral(":asex"), FieldType::String, in.sex);
    setParamString(q, QStringLiteral(":ataj"), FieldType::String, in.taj);
    setParamFloat(q, QStringLiteral(":aweight"), FieldType::Float, in.weight);
    // The integer height is bound as a float, like the weight.
    setParamFloat(q, QStringLiteral(":aheight"), FieldType::Float, in.height);
    if (in.born.isValid())
        setParamDateTime(q, QStringLiteral(":aborn"), FieldType::DateTime, QDateTime(in.born, QTime(0, 0)));
    else
        setParamNull(q, QStringLiteral(":aborn"), FieldType::DateTime);
}

// Every text column, memo or not, is read through memoText.
QString text(const QSqlRecord &r, const char *field)
{
    return memoText(r.value(QLatin1String(field)));
}

} // namespace

// Gives, for example, "2021.03.04.05:06:07"; an invalid time gives "", which the parameter file
// later stores as "()".
QString paramFileRecordingTime(const QDateTime &ekgDate)
{
    if (!ekgDate.isValid())
        return {};
    return ekgDate.toString(QStringLiteral("yyyy.MM.dd.hh:mm:ss"));
}

// The insert and modify statement texts are filled once here if either one is missing; the insert
// and update calls rely on them.
PatientStore::PatientStore(Database &dm) : m_database(dm), m_query(unfilteredPatientList())
{
    if (m_database.patientInsSql.isEmpty() || m_database.patientModSql.isEmpty())
        m_database.setPatientSqlTexts();
}

QList<PatientNameRow> PatientStore::loadNames()
{
    QList<PatientNameRow> rows;
    QSqlQuery q = m_database.setSql(m_query.sql);
    // An unfiltered query has no bindings, so nothing is bound.
    for (const auto &[name, value] : m_query.bindings)
        q.bindValue(name, value);
    m_database.openQuery(q);
    for (; q.isValid(); q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    q.finish();
    return rows;
}

int PatientStore::countNames()
{
    QSqlQuery q = m_database.setSql(m_query.countSql());
    for (const auto &[name, value] : m_query.bindings)
        q.bindValue(name, value);
    m_database.openQuery(q);
    // A missing result row counts as 0 patients.
    const int n = q.isValid() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

std::optional<PatientRecord> PatientStore::readPatient(qint32 code)
{
    // Columns are read by name below, so their order in the table does not matter.
    QSqlQuery q = m_database.setSql(QStringLiteral("select * from PATIENT where code=:acode"));
    q.bindValue(QStringLiteral(":acode"), code);
    m_database.openQuery(q);
    if (!q.isValid())
        return std::nullopt;
    const QSqlRecord r = q.record();
    PatientRecord p;
    p.code = r.value(QStringLiteral("CODE")).toInt();
    p.name = text(r, "NAME");
    p.firstName = text(r, "KERESZTNEV");
    p.mother = text(r, "MOTHER");
    // A NULL birth date gives an invalid QDateTime and hence an invalid date, which PatientRecord
    // reads as none stored.
    p.born = r.value(QStringLiteral("BORN")).toDateTime().date();
    p.sex = text(r, "SEX");
    p.taj = text(r, "TAJ");
    p.height = r.value(QStringLiteral("HEIGHT")).toDouble();
    p.weight = r.value(QStringLiteral("WEIGHT")).toDouble();
    p.doctor = text(r, "DOCTOR");
    p.diagnosis = text(r, "DIAGNOSIS");
    p.comment = text(r, "COMMENT");
    p.displayName = text(r, "BECENEV");
    p.displayName2 = text(r, "BECENEV2");
    p.header = text(r, "HEADER");
    p.gdtId = text(r, "GDT_ID");
    q.finish();
    return p;
}

qint32 PatientStore::insertPatient(const PatientInput &input)
{
    WriteScope w(m_database);
    QSqlQuery q = w.setSql(m_database.patientInsSql);
    bindInput(q, input);
    // A new patient starts without comment, GDT id, header or recorder links.
    setParamNull(q, QStringLiteral(":acomment"), FieldType::Memo);
    setParamNull(q, QStringLiteral(":agdt_id"), FieldType::String);
    setParamNull(q, QStringLiteral(":aheader"), FieldType::String);
    setParamNull(q, QStringLiteral(":akutyuid"), FieldType::Integer);
    setParamNull(q, QStringLiteral(":akutyuprofile"), FieldType::Integer);
    // The new CODE comes back from the insert itself and is returned only after the commit.
    const qint32 code = w.execReturningKey(q);
    w.commit();
    return code;
}

void PatientStore::updatePatient(qint32 code, const PatientInput &input)
{
    WriteScope w(m_database);
    // The kept columns are read inside the same transaction, so the update
    // writes back exactly what is stored now.
    QSqlQuery keep = w.execSql(StoredKeepers, {code});
    // A row deleted since it was listed ends the update before anything is written.
    if (!keep.next())
        throw DbError(QStringLiteral("Patient %1 no longer exists").arg(code));
    const QVariant comment = keep.value(0), gdtId = keep.value(1), header = keep.value(2),
                   kutyuid = keep.value(3), kutyuprofile = keep.value(4);
    keep.finish();

    QSqlQuery q = w.setSql(m_database.patientModSql);
    bindInput(q, input);
    // A stored NULL is rebound as a typed null of its column rather than as the untyped read
    // value.
    q.bindValue(QStringLiteral(":acomment"), comment.isNull() ? typedNull(FieldType::Memo) : comment);
    q.bindValue(QStringLiteral(":agdt_id"), gdtId.isNull() ? typedNull(FieldType::String) : gdtId);
    q.bindValue(QStringLiteral(":aheader"), header.isNull() ? typedNull(FieldType::String) : header);
    q.bindValue(QStringLiteral(":akutyuid"), kutyuid.isNull() ? typedNull(FieldType::Integer) : kutyuid);
    q.bindValue(QStringLiteral(":akutyuprofile"),
                kutyuprofile.isNull() ? typedNull(FieldType::Integer) : kutyuprofile);
    q.bindValue(QStringLiteral(":acode"), code);
    w.exec(q);
    // A modify that changed no row is reported as a missing patient, and the transaction is not
    // committed.
    if (q.numRowsAffected() != 1)
        throw DbError(QStringLiteral("Patient %1 no longer exists").arg(code));
    q.finish();
    w.commit();
}

QString PatientStore::updateHeaderAfterSave(qint32 code, const PatientInput &input)
{
    WriteScope w(m_database);
    const QString stored = w.queryValue(QStringLiteral("select header from patient where code=?"), {code});
    // A header that reads as the read-only marker is returned trimmed and never rewritten.
    if (stored.trimmed() == ReadOnlyPatientHeader)
        return stored.trimmed();
    // A missing header is built from the entered names and TAJ; an existing one keeps its other
    // bytes, and only its display-name bytes change.
    const QString header = patientHeaderMissing(stored)
        ? m_database.makePatientHeader(input.name, input.firstName, input.displayName, input.taj)
        : headerWithDisplayName(stored, input.displayName);
    w.execSql(QStringLiteral("update patient set header=? where code=?"), {header, code});
    w.commit();
    return header;
}

DeleteOutcome PatientStore::deletePatients(const QList<qint32> &codes)
{
    DeleteOutcome out;
    // Each patient has its own transaction, so the first failure stops the loop but keeps the
    // earlier deletions, and done counts only those.
    for (qint32 code : codes) {
        try {
            WriteScope w(m_database);
            w.execSql(QStringLiteral("delete from patient where code=?"), {code});
            // The patient's ECG recordings go with the patient in the same commit.
            w.execSql(QStringLiteral("delete from ecg where patientcode=?"), {code});
            w.commit();
            ++out.done;
        } catch (const DbError &e) {
            out.error = e.message();
            writeDebugLog(QStringLiteral("deleting patient %1 failed: %2").arg(code).arg(e.message()));
            break;
        }
    }
    return out;
}

DeleteOutcome PatientStore::deleteRecordings(const QList<qint32> &codes, const QString &paramFile)
{
    DeleteOutcome out;
    QStringList times;
    // All recordings are deleted in one transaction, so on failure done stays 0 and the parameter
    // file is left alone.
    try {
        WriteScope w(m_database);
        for (qint32 code : codes) {
            QSqlQuery d = w.execSql(QStringLiteral("select EKGDATE from ECG where code=?"), {code});
            // A code without a recording still takes a slot, with an empty time.
            times.push_back(d.next() ? paramFileRecordingTime(storedRecordingTime(d.value(0))) : QString());
            d.finish();
            w.execSql(QStringLiteral("delete from ecg where code=?"), {code});
            // Other recordings that pointed at the deleted one through kutyuid are detached by
            // setting it to 0.
            w.execSql(QStringLiteral("update ecg set kutyuid=0 where kutyuid=?"), {code});
        }
        w.commit();
        out.done = int(codes.size());
    } catch (const DbError &e) {
        out.error = e.message();
        writeDebugLog(QStringLiteral("deleting recordings failed: ") + e.message());
        return out;
    }
    if (paramFile.isEmpty())
        return out;
    // Only deletions that really happened reach the calling program.
    IniFile ini(paramFile);
    // The counter continues from its stored value: with 3 stored and two deletions, keys Felvetel4
    // and Felvetel5 are written and FelvetelDB ends at 5.
    int n = ini.readInteger(u"Main", u"FelvetelDB", 0);
    ini.beginBatch();
    for (const QString &t : times) {
        ++n;
        ini.writeInteger(u"Main", u"FelvetelDB", n);
        ini.writeString(u"Paciens1", QStringLiteral("Felvetel%1").arg(n),
                        QStringLiteral("(") + t + QStringLiteral(")"));
    }
    // A failed write is reported in error, but done still counts the deletions, which are already
    // committed.
    if (!ini.commitBatch()) {
        out.error = ini.writeError();
        writeDebugLog(QStringLiteral("parameter file not written: ") + ini.writeError());
    }
    return out;
}

} // namespace sirmon
