#include "mainwin/patientstore.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/inifile.h"
#include "core/patientheader.h"
#include "core/writescope.h"

#include <QSqlRecord>

namespace sirmon {

namespace {

const QString StoredKeepers = QStringLiteral(
    "select COMMENT, GDT_ID, HEADER, KUTYUID, KUTYUPROFILE from PATIENT where CODE=?");

void bindInput(QSqlQuery &q, const PatientInput &in)
{
    SetParamString(q, QStringLiteral(":abecenev"), FieldType::String, in.displayName2.left(6));
    SetParamString(q, QStringLiteral(":abecenev2"), FieldType::String, in.displayName2);
    SetParamString(q, QStringLiteral(":adiagnosis"), FieldType::Memo, in.diagnosis);
    SetParamString(q, QStringLiteral(":adoctor"), FieldType::String, in.doctor);
    SetParamString(q, QStringLiteral(":akeresztnev"), FieldType::String, in.firstName);
    SetParamString(q, QStringLiteral(":amother"), FieldType::String, in.mother);
    SetParamString(q, QStringLiteral(":aname"), FieldType::String, in.name);
    if (in.sex.isEmpty())
        SetParamNull(q, QStringLiteral(":asex"), FieldType::String);
    else
        SetParamString(q, QStringLiteral(":asex"), FieldType::String, in.sex);
    SetParamString(q, QStringLiteral(":ataj"), FieldType::String, in.taj);
    SetParamFloat(q, QStringLiteral(":aweight"), FieldType::Float, in.weight);
    SetParamFloat(q, QStringLiteral(":aheight"), FieldType::Float, in.height);
    if (in.born.isValid())
        SetParamDateTime(q, QStringLiteral(":aborn"), FieldType::DateTime, QDateTime(in.born, QTime(0, 0)));
    else
        SetParamNull(q, QStringLiteral(":aborn"), FieldType::DateTime);
}

QString text(const QSqlRecord &r, const char *field)
{
    return MemoText(r.value(QLatin1String(field)));
}

} // namespace

QString ParamFileRecordingTime(const QDateTime &ekgDate)
{
    if (!ekgDate.isValid())
        return {};
    return ekgDate.toString(QStringLiteral("yyyy.MM.dd.hh:mm:ss"));
}

PatientStore::PatientStore(Database &dm) : m_database(dm), m_query(UnfilteredPatientList())
{
    if (m_database.PatientInsSql.isEmpty() || m_database.PatientModSql.isEmpty())
        m_database.SetPatientSqlTexts();
}

QList<PatientNameRow> PatientStore::LoadNames()
{
    QList<PatientNameRow> rows;
    QSqlQuery q = m_database.SetSql(m_query.sql);
    for (const auto &[name, value] : m_query.bindings)
        q.bindValue(name, value);
    m_database.OpenQuery(q);
    for (; q.isValid(); q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    q.finish();
    return rows;
}

int PatientStore::CountNames()
{
    QSqlQuery q = m_database.SetSql(m_query.countSql());
    for (const auto &[name, value] : m_query.bindings)
        q.bindValue(name, value);
    m_database.OpenQuery(q);
    const int n = q.isValid() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

std::optional<PatientRecord> PatientStore::ReadPatient(qint32 code)
{
    QSqlQuery q = m_database.SetSql(QStringLiteral("select * from PATIENT where code=:acode"));
    q.bindValue(QStringLiteral(":acode"), code);
    m_database.OpenQuery(q);
    if (!q.isValid())
        return std::nullopt;
    const QSqlRecord r = q.record();
    PatientRecord p;
    p.code = r.value(QStringLiteral("CODE")).toInt();
    p.name = text(r, "NAME");
    p.firstName = text(r, "KERESZTNEV");
    p.mother = text(r, "MOTHER");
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

qint32 PatientStore::InsertPatient(const PatientInput &input)
{
    WriteScope w(m_database);
    QSqlQuery q = w.SetSql(m_database.PatientInsSql);
    bindInput(q, input);
    // A new patient starts without comment, GDT id, header or recorder links.
    SetParamNull(q, QStringLiteral(":acomment"), FieldType::Memo);
    SetParamNull(q, QStringLiteral(":agdt_id"), FieldType::String);
    SetParamNull(q, QStringLiteral(":aheader"), FieldType::String);
    SetParamNull(q, QStringLiteral(":akutyuid"), FieldType::Integer);
    SetParamNull(q, QStringLiteral(":akutyuprofile"), FieldType::Integer);
    const qint32 code = w.ExecReturningKey(q);
    w.Commit();
    return code;
}

void PatientStore::UpdatePatient(qint32 code, const PatientInput &input)
{
    WriteScope w(m_database);
    // The kept columns are read inside the same transaction, so the update
    // writes back exactly what is stored now.
    QSqlQuery keep = w.ExecSql(StoredKeepers, {code});
    if (!keep.next())
        throw DbError(QStringLiteral("Patient %1 no longer exists").arg(code));
    const QVariant comment = keep.value(0), gdtId = keep.value(1), header = keep.value(2),
                   kutyuid = keep.value(3), kutyuprofile = keep.value(4);
    keep.finish();

    QSqlQuery q = w.SetSql(m_database.PatientModSql);
    bindInput(q, input);
    q.bindValue(QStringLiteral(":acomment"), comment.isNull() ? TypedNull(FieldType::Memo) : comment);
    q.bindValue(QStringLiteral(":agdt_id"), gdtId.isNull() ? TypedNull(FieldType::String) : gdtId);
    q.bindValue(QStringLiteral(":aheader"), header.isNull() ? TypedNull(FieldType::String) : header);
    q.bindValue(QStringLiteral(":akutyuid"), kutyuid.isNull() ? TypedNull(FieldType::Integer) : kutyuid);
    q.bindValue(QStringLiteral(":akutyuprofile"),
                kutyuprofile.isNull() ? TypedNull(FieldType::Integer) : kutyuprofile);
    q.bindValue(QStringLiteral(":acode"), code);
    w.Exec(q);
    if (q.numRowsAffected() != 1)
        throw DbError(QStringLiteral("Patient %1 no longer exists").arg(code));
    q.finish();
    w.Commit();
}

QString PatientStore::UpdateHeaderAfterSave(qint32 code, const PatientInput &input)
{
    WriteScope w(m_database);
    const QString stored = w.QueryValue(QStringLiteral("select header from patient where code=?"), {code});
    if (stored.trimmed() == ReadOnlyPatientHeader)
        return stored.trimmed();
    const QString header = PatientHeaderMissing(stored)
        ? m_database.MakePatientHeader(input.name, input.firstName, input.displayName, input.taj)
        : HeaderWithDisplayName(stored, input.displayName);
    w.ExecSql(QStringLiteral("update patient set header=? where code=?"), {header, code});
    w.Commit();
    return header;
}

DeleteOutcome PatientStore::DeletePatients(const QList<qint32> &codes)
{
    DeleteOutcome out;
    for (qint32 code : codes) {
        try {
            WriteScope w(m_database);
            w.ExecSql(QStringLiteral("delete from patient where code=?"), {code});
            w.ExecSql(QStringLiteral("delete from ecg where patientcode=?"), {code});
            w.Commit();
            ++out.done;
        } catch (const DbError &e) {
            out.error = e.message();
            WriteDebugLog(QStringLiteral("deleting patient %1 failed: %2").arg(code).arg(e.message()));
            break;
        }
    }
    return out;
}

DeleteOutcome PatientStore::DeleteRecordings(const QList<qint32> &codes, const QString &paramFile)
{
    DeleteOutcome out;
    QStringList times;
    try {
        WriteScope w(m_database);
        for (qint32 code : codes) {
            QSqlQuery d = w.ExecSql(QStringLiteral("select EKGDATE from ECG where code=?"), {code});
            times.push_back(d.next() ? ParamFileRecordingTime(d.value(0).toDateTime()) : QString());
            d.finish();
            w.ExecSql(QStringLiteral("delete from ecg where code=?"), {code});
            w.ExecSql(QStringLiteral("update ecg set kutyuid=0 where kutyuid=?"), {code});
        }
        w.Commit();
        out.done = int(codes.size());
    } catch (const DbError &e) {
        out.error = e.message();
        WriteDebugLog(QStringLiteral("deleting recordings failed: ") + e.message());
        return out;
    }
    if (paramFile.isEmpty())
        return out;
    // Only deletions that really happened reach the calling program.
    IniFile ini(paramFile);
    int n = ini.readInteger(u"Main", u"FelvetelDB", 0);
    ini.beginBatch();
    for (const QString &t : times) {
        ++n;
        ini.writeInteger(u"Main", u"FelvetelDB", n);
        ini.writeString(u"Paciens1", QStringLiteral("Felvetel%1").arg(n),
                        QStringLiteral("(") + t + QStringLiteral(")"));
    }
    if (!ini.commitBatch()) {
        out.error = ini.writeError();
        WriteDebugLog(QStringLiteral("parameter file not written: ") + ini.writeError());
    }
    return out;
}

} // namespace sirmon
