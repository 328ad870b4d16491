/*
 * Maps archive patients and recordings onto the patient and ecg tables through one write
 * transaction of the data module. ArchiveTransaction owns the WriteScope, a write hold and a cache
 * of prepared statements keyed by SQL text. DbArchiveStore (import) and DbArchiveSource (export)
 * each own one and run every query inside guarded(), which turns a DbError into a false return and
 * keeps the text for lastError(). Their calls work only between begin() or beginSnapshot() and the
 * matching commit or close. Timestamps cross the boundary only as millisecond counts through
 * stampColumn, stampParam and stampValue.
 */
#include "archive/archivedb.h"

#include "core/database.h"
#include "core/writescope.h"

#include <QSqlError>
#include <algorithm>
#include <cmath>

namespace sirmon {
namespace {

// Column list read by readPatient, in the exact order its assignments consume. %1 is filled with
// the born column wrapped by stampColumn, so the birth time arrives as milliseconds.
const QString kPatientColumns = QStringLiteral(
    "code, name, mother, taj, %1, sex, height, weight, doctor, diagnosis, comment, kutyuid, kutyuprofile, "
    "becenev, header, becenev2, user1, user2, user3, user4, user5, alpha1, alpha2, alpha3, alpha4, alpha5, "
    "keresztnev, gdt_id");

// Column list read by readRecording: %1 takes the converted ekgdate and %2 the converted lastmod.
// The field reads there follow this order one by one.
const QString kRecordingColumns = QStringLiteral(
    "code, patientcode, %1, comment, referencia, pc, ekg, kutyuid, kutyupatid, kutyuekgdate, ekgtype, %2");

QString textOf(const QVariant &v)
{
    return memoText(v);
}

// Converts any numeric-looking value to int32 through double, rounding to the nearest integer and
// saturating at the int32 limits: 3000000000.0 becomes 2147483647 and 2.6 becomes 3. Null,
// non-numeric text, NaN and infinities all give 0, so a caller cannot tell a stored 0 from a
// missing value.
qint32 intOf(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? qint32(std::clamp(std::nearbyint(d), -2147483648.0, 2147483647.0)) : 0;
}

// Unlike intOf, keeps null apart from 0, for the recording columns where absence matters.
std::optional<qint32> optionalIntOf(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return intOf(v);
}

// Null QVariants that still carry an int or a bigint type, used wherever an optional value is
// absent.
QVariant nullInt() { return QVariant(QMetaType(QMetaType::Int)); }
QVariant nullBigInt() { return QVariant(QMetaType(QMetaType::LongLong)); }

QVariant intOrNull(std::optional<qint32> v)
{
    return v ? QVariant(*v) : nullInt();
}

// The recorder's packed time stamp is unsigned 32-bit; the archive's int32
// carries its bits.
QVariant recorderDateValue(std::optional<qint32> v)
{
    // Example: a stored -1 is bound as 4294967295, and nullopt binds a null bigint.
    return v ? QVariant(qint64(quint32(*v))) : nullBigInt();
}

std::optional<qint32> recorderDateOf(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    // Inverse of recorderDateValue: keeps only the low 32 bits and reinterprets them as signed, so
    // 4294967295 reads back as -1.
    return qint32(quint32(quint64(v.toLongLong()) & 0xFFFF'FFFFu));
}

// Memo columns take their text as UTF-8 bytes, as the data module reads them.
QVariant memoValue(const QString &s)
{
    return s.toUtf8();
}

QString flagValue(bool set)
{
    // The flag columns hold a single letter. readRecording treats only a trimmed "T" as set, so
    // null also reads back as false.
    return set ? QStringLiteral("T") : QStringLiteral("F");
}

// Binds every patient field except code, starting at placeholder i and advancing it, so the caller
// can bind more parameters afterwards. The order must match the column lists of insertPatient and
// updatePatient, with born sent as milliseconds for their stampParam slot.
void bindPatient(QSqlQuery &q, const ArchivePatient &p, int &i)
{
    q.bindValue(i++, p.name);
    q.bindValue(i++, p.mother);
    q.bindValue(i++, p.taj);
    q.bindValue(i++, stampValue(p.born));
    q.bindValue(i++, p.sex);
    q.bindValue(i++, double(p.height));
    q.bindValue(i++, p.weight);
    q.bindValue(i++, p.doctor);
    q.bindValue(i++, memoValue(p.diagnosis));
    q.bindValue(i++, memoValue(p.comment));
    q.bindValue(i++, p.recorderPatientId);
    q.bindValue(i++, p.recorderProfile);
    q.bindValue(i++, p.displayName);
    q.bindValue(i++, p.header);
    q.bindValue(i++, p.displayName2);
    for (qint32 u : p.user)
        q.bindValue(i++, u);
    for (const QString &a : p.alpha)
        q.bindValue(i++, a);
    q.bindValue(i++, p.firstName);
    q.bindValue(i++, p.gdtId);
}

// Binds the recording fields that follow patientcode, in the order of the insertRecording and
// updateRecording column lists. ekgDate and lastModified go in as milliseconds for the two
// stampParam slots, partnerCode fills kutyuid, and any missing optional binds null.
void bindRecording(QSqlQuery &q, const ArchiveRecording &r, int &i)
{
    q.bindValue(i++, stampValue(r.ekgDate));
    q.bindValue(i++, memoValue(r.comment));
    q.bindValue(i++, flagValue(r.reference));
    q.bindValue(i++, flagValue(r.pc));
    q.bindValue(i++, r.ekg);
    q.bindValue(i++, intOrNull(r.partnerCode));
    q.bindValue(i++, intOrNull(r.recorderPatientId));
    q.bindValue(i++, recorderDateValue(r.recorderDate));
    q.bindValue(i++, r.kind);
    q.bindValue(i++, stampValue(r.lastModified));
}

// Every statement here runs through this, so a failed execution surfaces as a DbError, which
// guarded() catches.
void exec(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError::fromSql(q.lastError());
}

// Runs an insert ... returning code and reads the single returned key; a missing row or a null key
// is an error rather than a zero code. finish() releases the result so the cached statement can be
// run again.
qint32 returnedKey(QSqlQuery &q)
{
    exec(q);
    if (!q.next() || q.value(0).isNull())
        throw DbError(QStringLiteral("The insert returned no key"));
    const qint32 key = q.value(0).toInt();
    q.finish();
    return key;
}

// Serves the select min(code) queries. The aggregate yields one row that is null when nothing
// matched, and both that null and an absent row give nullopt.
std::optional<qint32> firstCode(QSqlQuery &q)
{
    exec(q);
    std::optional<qint32> code;
    if (q.next() && !q.value(0).isNull())
        code = q.value(0).toInt();
    q.finish();
    return code;
}

} // namespace

// Wraps a column so the engine returns it as milliseconds since the archive's day zero; select
// lists use stampColumn("born") in place of born.
QString stampColumn(const QString &column)
{
    return QStringLiteral("datediff(millisecond from timestamp '1899-12-30 00:00' to %1)").arg(column);
}

// Counterpart of stampColumn for parameters: the engine casts the bound millisecond count and adds
// it to day zero, and a null bound value gives a null timestamp.
QString stampParam()
{
    return QStringLiteral("dateadd(millisecond, cast(? as bigint), timestamp '1899-12-30 00:00')");
}

QVariant stampValue(std::optional<ArchiveStamp> stamp)
{
    return stamp ? QVariant(qint64(*stamp)) : nullBigInt();
}

// A value that does not convert to a 64-bit integer gives nullopt, just as null does.
std::optional<ArchiveStamp> stampFromColumn(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 ms = v.toLongLong(&ok);
    return ok ? std::optional<ArchiveStamp>(ms) : std::nullopt;
}

ArchiveTransaction::ArchiveTransaction(Database &dm, QString lostText)
    : m_dm(dm), m_lostText(std::move(lostText))
{
}

ArchiveTransaction::~ArchiveTransaction()
{
    close();
}

// Every store and source call runs through this. A missing or inactive scope throws the lost text
// before f runs, so statement() is only reached with an open scope. Only DbError is caught, and
// each failure replaces m_error.
template <typename F>
bool ArchiveTransaction::guarded(F &&f)
{
    try {
        if (!m_scope || !m_scope->active())
            throw DbError(m_lostText);
        f();
        return true;
    } catch (const DbError &e) {
        m_error = e.message();
        return false;
    }
}

// Prepares each distinct SQL text once per transaction and hands back the cached query. Queries
// whose text varies, as in findRecording and recordingCodes, get one entry per variant.
QSqlQuery &ArchiveTransaction::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.insert(sql, m_scope->setSql(sql));
    return *it;
}

// close() first rolls back anything left open, so calling open() twice discards the first
// transaction's uncommitted work. The scope is created before the hold, and a DbError from either
// is kept in error().
bool ArchiveTransaction::open()
{
    close();
    try {
        m_scope = std::make_unique<WriteScope>(m_dm);
        m_hold = std::make_unique<Database::WriteHold>(m_dm);
        return true;
    } catch (const DbError &e) {
        m_error = e.message();
        return false;
    }
}

// Cached statements and the write hold are dropped before the commit itself. The scope is reset
// whether the commit succeeds or throws, so afterwards guarded() reports the lost text either way.
// Without an open scope this returns false and leaves error() unchanged.
bool ArchiveTransaction::commit()
{
    if (!m_scope)
        return false;
    m_statements.clear();
    m_hold.reset();
    try {
        m_scope->commit();
        m_scope.reset();
        return true;
    } catch (const DbError &e) {
        m_error = e.message();
        m_scope.reset();
        return false;
    }
}

// Statements are dropped before the scope, so no cached query outlives the transaction it was
// prepared in.
void ArchiveTransaction::close()
{
    m_statements.clear();
    m_hold.reset();
    m_scope.reset();  // rolls back unless committed
}

// ---- the import's store ----------------------------------------------------

DbArchiveStore::DbArchiveStore(Database &dm)
    : m_tx(dm, QStringLiteral("The import's transaction is no longer active"))
{
}

// Destruction discards any import that was not committed.
DbArchiveStore::~DbArchiveStore()
{
    rollback();
}

bool DbArchiveStore::begin()
{
    return m_tx.open();
}

bool DbArchiveStore::commit()
{
    return m_tx.commit();
}

void DbArchiveStore::rollback()
{
    m_tx.close();
}

bool DbArchiveStore::findPatientByHeader(const QString &header, std::optional<qint32> &code)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("select min(code) from patient where header=?"));
        q.bindValue(0, header);
        code = firstCode(q);
    });
}

// names is reset only after the query has run, so a missing patient yields nullopt, while a failed
// exec leaves names as the caller passed it.
bool DbArchiveStore::readPatientNames(qint32 code, std::optional<StoredPatientNames> &names)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("select name, keresztnev, mother from patient where code=?"));
        q.bindValue(0, code);
        exec(q);
        names.reset();
        if (q.next())
            names = StoredPatientNames{textOf(q.value(0)), textOf(q.value(1)), textOf(q.value(2))};
        q.finish();
    });
}

bool DbArchiveStore::findPatientByTaj(const QString &taj, std::optional<qint32> &code)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("select min(code) from patient where taj=?"));
        q.bindValue(0, taj);
        code = firstCode(q);
    });
}

// coalesce lets a NULL column match an empty argument: a patient with no mother stored is found
// with mother "". The lowest matching code wins.
bool DbArchiveStore::findPatientByNames(const QString &name, const QString &firstName, const QString &mother,
                                        std::optional<qint32> &code)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral(
            "select min(code) from patient where coalesce(name,'')=? and coalesce(keresztnev,'')=? "
            "and coalesce(mother,'')=?"));
        q.bindValue(0, name);
        q.bindValue(1, firstName);
        q.bindValue(2, mother);
        code = firstCode(q);
    });
}

// The born placeholder is the fourth and is replaced by stampParam(), so bindPatient's fourth
// value is in milliseconds. The new code comes back through returning.
bool DbArchiveStore::insertPatient(const ArchivePatient &p, qint32 &code)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral(
            "insert into patient (name, mother, taj, born, sex, height, weight, doctor, diagnosis, comment, "
            "kutyuid, kutyuprofile, becenev, header, becenev2, user1, user2, user3, user4, user5, alpha1, alpha2, "
            "alpha3, alpha4, alpha5, keresztnev, gdt_id) values (?, ?, ?, %1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning code").arg(stampParam()));
        int i = 0;
        bindPatient(q, p, i);
        code = returnedKey(q);
    });
}

// code is bound after all the patient fields because where code=? is the last placeholder.
bool DbArchiveStore::updatePatient(qint32 code, const ArchivePatient &p)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral(
            "update patient set name=?, mother=?, taj=?, born=%1, sex=?, height=?, weight=?, doctor=?, "
            "diagnosis=?, comment=?, kutyuid=?, kutyuprofile=?, becenev=?, header=?, becenev2=?, user1=?, user2=?, "
            "user3=?, user4=?, user5=?, alpha1=?, alpha2=?, alpha3=?, alpha4=?, alpha5=?, keresztnev=?, gdt_id=? "
            "where code=?").arg(stampParam()));
        int i = 0;
        bindPatient(q, p, i);
        q.bindValue(i, code);
        exec(q);
        q.finish();
    });
}

// A missing date needs "is null", since ekgdate=null matches nothing. The two forms are different
// SQL texts and so separate cached statements, and the date is bound only when present. With
// several matches the lowest code is returned, along with its lastmod in milliseconds.
bool DbArchiveStore::findRecording(qint32 patientCode, std::optional<ArchiveStamp> ekgDate, qint32 kind,
                                   std::optional<StoredRecording> &found)
{
    return m_tx.guarded([&] {
        const QString dateTest = ekgDate ? QStringLiteral("ekgdate=") + stampParam() : QStringLiteral("ekgdate is null");
        QSqlQuery &q = m_tx.statement(
            QStringLiteral("select code, %1 from ecg where patientcode=? and %2 and ekgtype=? order by code")
                .arg(stampColumn(QStringLiteral("lastmod")), dateTest));
        int i = 0;
        q.bindValue(i++, patientCode);
        if (ekgDate)
            q.bindValue(i++, stampValue(ekgDate));
        q.bindValue(i++, kind);
        exec(q);
        found.reset();
        if (q.next())
            found = StoredRecording{q.value(0).toInt(), stampFromColumn(q.value(1))};
        q.finish();
    });
}

// QString::arg fills both %1 slots, ekgdate and lastmod, with stampParam(). patientcode is bound
// first, then bindRecording fills the remaining ten placeholders.
bool DbArchiveStore::insertRecording(qint32 patientCode, const ArchiveRecording &r, qint32 &code)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral(
            "insert into ecg (patientcode, ekgdate, comment, referencia, pc, ekg, kutyuid, kutyupatid, "
            "kutyuekgdate, ekgtype, lastmod) values (?, %1, ?, ?, ?, ?, ?, ?, ?, ?, %1) returning code")
                                     .arg(stampParam()));
        int i = 0;
        q.bindValue(i++, patientCode);
        bindRecording(q, r, i);
        code = returnedKey(q);
    });
}

// As in insertRecording, %1 occurs twice, and code is bound last for the where clause.
bool DbArchiveStore::updateRecording(qint32 code, const ArchiveRecording &r)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral(
            "update ecg set ekgdate=%1, comment=?, referencia=?, pc=?, ekg=?, kutyuid=?, kutyupatid=?, "
            "kutyuekgdate=?, ekgtype=?, lastmod=%1 where code=?").arg(stampParam()));
        int i = 0;
        bindRecording(q, r, i);
        q.bindValue(i, code);
        exec(q);
        q.finish();
    });
}

// Rewrites only kutyuid; nullopt stores null and so unlinks the recording.
bool DbArchiveStore::setPartner(qint32 code, std::optional<qint32> partnerCode)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("update ecg set kutyuid=? where code=?"));
        q.bindValue(0, intOrNull(partnerCode));
        q.bindValue(1, code);
        exec(q);
        q.finish();
    });
}

// ---- the export's source ---------------------------------------------------

DbArchiveSource::DbArchiveSource(Database &dm)
    : m_tx(dm, QStringLiteral("The export's snapshot is no longer active"))
{
}

// Ending the snapshot rolls it back, since the source has no commit path.
DbArchiveSource::~DbArchiveSource()
{
    endSnapshot();
}

bool DbArchiveSource::beginSnapshot()
{
    // The write connection's transaction is a snapshot: every count and row
    // read before endSnapshot() sees the database as it was here.
    return m_tx.open();
}

void DbArchiveSource::endSnapshot()
{
    m_tx.close();
}

bool DbArchiveSource::readPatient(qint32 code, std::optional<ArchivePatient> &out)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("select %1 from patient where code=?")
                                     .arg(kPatientColumns.arg(stampColumn(QStringLiteral("born")))));
        q.bindValue(0, code);
        exec(q);
        out.reset();
        if (q.next()) {
            ArchivePatient p;
            int i = 0;
            p.code = intOf(q.value(i++));
            p.name = textOf(q.value(i++));
            p.mother = textOf(q.value(i++));
            p.taj = textOf(q.value(i++));
            p.born = stampFromColumn(q.value(i++));
            p.sex = textOf(q.value(i++));
            p.height = intOf(q.value(i++));
            p.weight = q.value(i++).toDouble();
            p.doctor = textOf(q.value(i++));
            p.diagnosis = textOf(q.value(i++));
            p.comment = textOf(q.value(i++));
            p.recorderPatientId = intOf(q.value(i++));
            p.recorderProfile = intOf(q.value(i++));
            p.displayName = textOf(q.value(i++));
            p.header = textOf(q.value(i++));
            p.displayName2 = textOf(q.value(i++));
            for (qint32 &u : p.user)
                u = intOf(q.value(i++));
            for (QString &a : p.alpha)
                a = textOf(q.value(i++));
            p.firstName = textOf(q.value(i++));
            p.gdtId = textOf(q.value(i++));
            out = std::move(p);
        }
        q.finish();
    });
}

// The bounds form a half-open range: from is inclusive and to is exclusive, each added only when
// set. args grows in the same order as the placeholders. A period with only to gives patientcode=?
// and ekgdate<? with args {patientCode, to}. Codes come back ascending.
bool DbArchiveSource::recordingCodes(qint32 patientCode, const std::optional<ArchivePeriod> &period,
                                     QList<qint32> &codes)
{
    return m_tx.guarded([&] {
        QString sql = QStringLiteral("select code from ecg where patientcode=?");
        SqlArgs args{patientCode};
        if (period && period->from) {
            sql += QStringLiteral(" and ekgdate>=") + stampParam();
            args << stampValue(period->from);
        }
        if (period && period->to) {
            sql += QStringLiteral(" and ekgdate<") + stampParam();
            args << stampValue(period->to);
        }
        QSqlQuery &q = m_tx.statement(sql + QStringLiteral(" order by code"));
        for (int i = 0; i < args.size(); ++i)
            q.bindValue(i, args[i]);
        exec(q);
        codes.clear();
        while (q.next())
            codes << q.value(0).toInt();
        q.finish();
    });
}

// Null partner and recorder ids stay nullopt here, where intOf would have turned them into 0.
bool DbArchiveSource::readRecording(qint32 code, std::optional<ArchiveRecording> &out)
{
    return m_tx.guarded([&] {
        QSqlQuery &q = m_tx.statement(QStringLiteral("select %1 from ecg where code=?")
                                     .arg(kRecordingColumns.arg(stampColumn(QStringLiteral("ekgdate")),
                                                                stampColumn(QStringLiteral("lastmod")))));
        q.bindValue(0, code);
        exec(q);
        out.reset();
        if (q.next()) {
            ArchiveRecording r;
            int i = 0;
            r.code = intOf(q.value(i++));
            r.patientCode = intOf(q.value(i++));
            r.ekgDate = stampFromColumn(q.value(i++));
            r.comment = textOf(q.value(i++));
            r.reference = q.value(i++).toString().trimmed() == QLatin1String("T");
            r.pc = q.value(i++).toString().trimmed() == QLatin1String("T");
            r.ekg = q.value(i++).toByteArray();
            r.partnerCode = optionalIntOf(q.value(i++));
            r.recorderPatientId = optionalIntOf(q.value(i++));
            r.recorderDate = recorderDateOf(q.value(i++));
            r.kind = intOf(q.value(i++));
            r.lastModified = stampFromColumn(q.value(i++));
            out = std::move(r);
        }
        q.finish();
    });
}

// ---- helpers of the export window ------------------------------------------

QList<bool> selectLinkedRecordings(Database &dm, const QList<qint32> &listCodes, QList<bool> selected)
{
    // resize pads missing flags with false and drops extra ones, so selected lines up with
    // listCodes.
    selected.resize(listCodes.size());
    for (qsizetype i = 0; i < listCodes.size(); ++i) {
        if (!selected[i])
            continue;
        const qint32 code = listCodes[i];
        qint32 partner = 0;
        // A kutyuid counts only if it names an existing ecg row; otherwise the partner is the
        // lowest code whose kutyuid names this one. An empty result converts to 0 and the item is
        // skipped. Example: listCodes {10, 11, 12} with only 10 selected, and row 10's kutyuid is
        // 12: row 12 exists, so item 2 becomes selected and is then visited itself.
        const QString named = dm.queryValue(QStringLiteral("select kutyuid from ecg where code=?"), {code});
        if (!named.isEmpty()
            && !dm.queryValue(QStringLiteral("select code from ecg where code=?"), {named.toInt()}).isEmpty())
            partner = named.toInt();
        else
            partner = dm.queryValue(QStringLiteral("select first 1 code from ecg where kutyuid=? order by code"),
                                    {code}).toInt();
        if (partner <= 0)
            continue;
        // Every item with the partner's code is marked, which covers codes listed more than once.
        for (qsizetype j = 0; j < listCodes.size(); ++j)
            if (listCodes[j] == partner)
                selected[j] = true;
    }
    return selected;
}

std::optional<ArchiveStamp> latestRecordingInPeriod(Database &dm, const ArchivePeriod &period)
{
    // where 1=1 lets each optional bound be appended with the same " and ..." text. max over the
    // converted column yields milliseconds.
    QString sql = QStringLiteral("select max(%1) from ecg where 1=1").arg(stampColumn(QStringLiteral("ekgdate")));
    SqlArgs args;
    if (period.from) {
        sql += QStringLiteral(" and ekgdate>=") + stampParam();
        args << stampValue(period.from);
    }
    if (period.to) {
        sql += QStringLiteral(" and ekgdate<") + stampParam();
        args << stampValue(period.to);
    }
    const QString v = dm.queryValue(sql, args);
    // An empty value, as for a period with no recordings, gives nullopt.
    if (v.isEmpty())
        return std::nullopt;
    return v.toLongLong();
}

} // namespace sirmon
