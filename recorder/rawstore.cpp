/*
 * Writes and reads ecg rows through the Database layer, and logs stored recordings in the INI
 * parameter file. Each write runs in a WriteScope and is committed only at its end. A DbError is
 * caught, logged and returned in RawStoreResult instead of being thrown.
 */
#include "recorder/rawstore.h"

#include "core/datefmt.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/inifile.h"
#include "core/texttables.h"
#include "core/writescope.h"

namespace sirmon {

namespace {
// The returning clause hands back the new row's code, which execReturningKey reads.
const char InsertRawSql[] =
    "insert into ecg (patientcode,ekgdate,ekg,pc,ekgtype,comment,lastmod) "
    "values (:apatcode,:aekgdate,:aekg,:apc,:aekgtype,:acomment,:alm) returning code";
} // namespace

RawStoreResult storeRawRecordingRow(Database &dm, qint32 patientCode, const QByteArray &blob, int kind,
                                    const QDateTime &when, const QString *comment, const QDateTime &lastMod)
{
    RawStoreResult r;
    try {
        WriteScope w(dm);
        // Checked inside the same scope as the insert; the early return skips the commit and
        // leaves code at -1 and ok false.
        if (!patientExists(w, patientCode)) {
            r.error = MessageTable[MessageId::NoPatientSelected];
            writeDebugLog(QStringLiteral("raw recording not stored: no patient %1").arg(patientCode), 0);
            return r;
        }
        QSqlQuery q = w.setSql(QLatin1String(InsertRawSql));
        setParamInteger(q, QStringLiteral(":apatcode"), FieldType::Integer, patientCode);
        setParamDateTime(q, QStringLiteral(":aekgdate"), FieldType::DateTime, when);
        setParamBlob(q, QStringLiteral(":aekg"), blob);
        setParamString(q, QStringLiteral(":apc"), FieldType::String, QStringLiteral("T"));
        setParamInteger(q, QStringLiteral(":aekgtype"), FieldType::Integer, kind);
        if (comment)
            setParamString(q, QStringLiteral(":acomment"), FieldType::String, *comment);
        else
            setParamNull(q, QStringLiteral(":acomment"), FieldType::String);
        setParamDateTime(q, QStringLiteral(":alm"), FieldType::DateTime, lastMod.isNull() ? when : lastMod);
        r.code = w.execReturningKey(q);
        // ok is set only after the commit succeeds.
        w.commit();
        r.ok = true;
    } catch (const DbError &e) {
        // code is reset because the failure may come after execReturningKey has already set it.
        r.code = -1;
        r.error = e.message();
        writeDebugLog(QStringLiteral("raw recording not stored: ") + r.error, 0);
    }
    return r;
}

RawStoreResult updateRecordingComment(Database &dm, qint32 code, const QString &comment, const QDateTime &when)
{
    RawStoreResult r;
    r.code = code;
    try {
        WriteScope w(dm);
        // The update succeeds, and ok becomes true, even when no row has this code.
        w.execSql(QStringLiteral("update ecg set comment=?, lastmod=? where code=?"), {comment.trimmed(), when, code});
        w.commit();
        r.ok = true;
    } catch (const DbError &e) {
        r.error = e.message();
        writeDebugLog(QStringLiteral("comment not stored: ") + r.error, 0);
    }
    return r;
}

QString readRecordingComment(Database &dm, qint32 code)
{
    return dm.queryValue(QStringLiteral("select comment from ecg where code=?"), {code});
}

bool logParamFileRecording(const QString &path, const QDateTime &recorded)
{
    // No parameter file means nothing to log, which counts as success.
    if (path.isEmpty())
        return true;
    IniFile ini(path);
    // A missing counter reads as 0, so the first recording becomes Felvetel1; a counter of 3
    // becomes 4 and adds Felvetel4.
    const int n = ini.readInteger(u"Main", u"FelvetelDB", 0) + 1;
    // Both writes go into one batch, whose commit decides the result.
    ini.beginBatch();
    ini.writeInteger(u"Main", u"FelvetelDB", n);
    ini.writeString(u"Paciens1", QStringLiteral("Felvetel") + QString::number(n),
                    formatDateTime(QStringLiteral("yyyy.mm.dd.hh:nn:ss"), recorded));
    if (ini.commitBatch())
        return true;
    writeDebugLog(QStringLiteral("parameter file not written: ") + path, 0);
    return false;
}

} // namespace sirmon
