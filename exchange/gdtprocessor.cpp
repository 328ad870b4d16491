#include "exchange/gdtprocessor.h"

#include "core/database.h"
#include "core/writescope.h"

#include <QDateTime>

namespace sirmon {

namespace {

// The practice number only ever reaches the database as a bound value.
const QString FindPatient = QStringLiteral("select code from patient where gdt_id=?");
const QString FirstPatient = QStringLiteral("select min(code) from patient where gdt_id=?");
const QString InsertPatient = QStringLiteral(
    "insert into patient (name,keresztnev,born,taj,mother,gdt_id,doctor) values (?,?,?,?,?,?,?) returning code");

// Each column is written only when the request gives it.
const char *const Updates[] = {
    "update patient set name=? where gdt_id=?",
    "update patient set keresztnev=? where gdt_id=?",
    "update patient set taj=? where gdt_id=?",
    "update patient set mother=? where gdt_id=?",
    "update patient set born=? where gdt_id=?",
};

QVariant textOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t);
}

QVariant dateOrNull(const QDate &d)
{
    return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime));
}

// Day numbers count from 1899-12-30; a birth date is taken only above day 0,
// as the answer writes one only from 1899-12-31 on.
QVariant birthDateOrNull(const QDate &d)
{
    return d.isValid() && d >= QDate(1899, 12, 31) ? dateOrNull(d) : dateOrNull(QDate());
}

// The values a request writes, in the order of Updates.
QList<QVariant> updateValues(const GdtRequest &r)
{
    return {textOrNull(r.name), textOrNull(r.firstName), textOrNull(r.taj), textOrNull(r.mother),
            birthDateOrNull(r.birthDate)};
}

// Texts the columns cannot hold would fail half-way; they are refused first.
QString tooLong(const GdtRequest &r)
{
    const std::pair<const QString *, std::pair<const char *, int>> limits[] = {
        {&r.name, {"name", 100}}, {&r.firstName, {"first name", 50}},
        {&r.taj, {"insurance number", 100}}, {&r.mother, {"mother's name", 100}}};
    for (const auto &[text, what] : limits)
        if (text->trimmed().size() > what.second)
            return QStringLiteral("%1 longer than %2 characters").arg(QLatin1String(what.first)).arg(what.second);
    return {};
}

} // namespace

void GdtRequestProcessor::step(const QString &text) const
{
    if (trace)
        trace(text);
}

GdtOutcome GdtRequestProcessor::apply(const GdtRequest &r, bool readOnly, const QString &doctorName)
{
    const bool show = r.recordType == 6311;
    if (readOnly && !show)
        return {0, MessageId::GdtDatabaseReadOnly, {}};
    if (r.patientId.trimmed().isEmpty())
        return {0, MessageId::GdtNoPatientId, {}};
    if (const QString why = tooLong(r); !why.isEmpty())
        return {0, MessageId::GdtOtherError, why};

    try {
        const SqlArgs id{r.patientId};
        if (readOnly) {
            // Only a request to show results gets here: nothing is written.
            const QString code = m_dm.queryValue(FirstPatient, id);
            if (code.isEmpty())
                return {0, MessageId::GdtDatabaseReadOnly, {}};
            step(QStringLiteral("patient %1 found (read-only)").arg(code));
            return {code.toInt(), MessageId::None, {}};
        }

        WriteScope w(m_dm);
        const QString found = w.queryValue(FindPatient, id);
        qint32 code = 0;
        if (!found.isEmpty()) {
            step(QStringLiteral("patient %1 found, updating").arg(found));
            const QList<QVariant> values = updateValues(r);
            for (int i = 0; i < values.size(); ++i) {
                if (values[i].isNull())
                    continue;
                w.execSql(QString::fromLatin1(Updates[i]), {values[i], r.patientId});
            }
            code = found.toInt();
        } else {
            if (r.name.trimmed().isEmpty())
                return {0, MessageId::GdtNoName, {}};
            step(QStringLiteral("new patient"));
            code = w.insertReturningKey(InsertPatient,
                                        {textOrNull(r.name), textOrNull(r.firstName), birthDateOrNull(r.birthDate),
                                         textOrNull(r.taj), textOrNull(r.mother), r.patientId,
                                         textOrNull(doctorName)});
        }
        if (show) {
            // Several patients may carry the number; the oldest is shown.
            const QString first = w.queryValue(FirstPatient, id);
            if (!first.isEmpty())
                code = first.toInt();
        }
        w.commit();
        step(QStringLiteral("patient %1 selected").arg(code));
        return {code, MessageId::None, {}};
    } catch (const DbError &e) {
        return {0, MessageId::GdtOtherError, e.message()};
    }
}

} // namespace sirmon
