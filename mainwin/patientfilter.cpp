/*
 * Builds the patient list's select and count statements from the filter dialog's values. Each
 * filled field adds a fixed condition fragment and a named binding in the same order. assemble
 * then joins the select line, an optional where clause and the ordering. The list and the count
 * share the where clause and bindings, so both see the same rows. The sex index and the stored sex
 * letter are mapped both ways here.
 */
#include "mainwin/patientfilter.h"

#include <QDateTime>

namespace sirmon {

namespace {

const QString SelectLine = QStringLiteral("select CODE, NAME, KERESZTNEV from PATIENT ");
const QString OrderLine = QStringLiteral("order by name, keresztnev");
// The always-true start lets every condition begin with " and ", whichever ones are filled.
const QString WherePrefix = QStringLiteral("where 1=1 ");

QDateTime startOf(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

bool birthDateFilled(const QDate &d)
{
    // A birth bound counts only from the day after day 1, so both day 0 and day 1 mean an empty
    // edit.
    return d.isValid() && d > dateZero().addDays(1);
}

bool ekgDateFilled(const QDate &d)
{
    // EKG bounds are stricter than birth bounds only by one day: day 1 already counts as filled.
    return d.isValid() && d > dateZero();
}

// With no conditions there is no where clause and no bindings, giving just the select line, '\n'
// and the order line.
PatientListQuery assemble(const QString &conditions, SqlBindings bindings)
{
    PatientListQuery q;
    if (!conditions.isEmpty())
        q.whereClause = WherePrefix + conditions;
    q.sql = SelectLine + QLatin1Char('\n');
    if (!q.whereClause.isEmpty())
        q.sql += q.whereClause + QLatin1Char('\n');
    q.sql += OrderLine;
    if (!q.whereClause.isEmpty())
        q.bindings = std::move(bindings);
    return q;
}

} // namespace

// There is no ordering here, and the where clause is the list's own, so the list's bindings apply
// unchanged.
QString PatientListQuery::countSql() const
{
    QString s = QStringLiteral("select count(*) from PATIENT ");
    if (!whereClause.isEmpty())
        s += QLatin1Char('\n') + whereClause;
    return s;
}

PatientListQuery unfilteredPatientList()
{
    return assemble({}, {});
}

// Index 0 gives "F", 1 gives "N", and any other index gives an empty letter; indexOfSexLetter maps
// back and gives -1 for any other letter.
QString sexLetterOfIndex(int index)
{
    switch (index) {
    case 0: return QStringLiteral("F");
    case 1: return QStringLiteral("N");
    default: return {};
    }
}

int indexOfSexLetter(const QString &letter)
{
    if (letter == QLatin1String("F"))
        return 0;
    if (letter == QLatin1String("N"))
        return 1;
    return -1;
}

PatientListQuery buildPatientFilterSql(const PatientFilterValues &v)
{
    // Only these fixed fragments ever enter the statement; whatever the user
    // typed travels as a bound value ("%" and "_" stay wildcards of LIKE).
    QString c;
    SqlBindings b;
    if (birthDateFilled(v.birthFrom)) {
        c += QStringLiteral(" and born>=:abornfrom ");
        b.append({QStringLiteral(":abornfrom"), startOf(v.birthFrom)});
    }
    if (birthDateFilled(v.birthTo)) {
        c += QStringLiteral(" and born<=:abornto ");
        b.append({QStringLiteral(":abornto"), startOf(v.birthTo)});
    }
    if (v.sexIndex == 0 || v.sexIndex == 1) {
        c += QStringLiteral(" and sex=:asex ");
        b.append({QStringLiteral(":asex"), sexLetterOfIndex(v.sexIndex)});
    }
    // Zero or a negative number leaves a height or weight bound out, so 0 can never be searched
    // for.
    if (v.heightFrom > 0) {
        c += QStringLiteral(" and height>=:aheightfrom ");
        b.append({QStringLiteral(":aheightfrom"), v.heightFrom});
    }
    if (v.heightTo > 0) {
        c += QStringLiteral(" and height<=:aheightto ");
        b.append({QStringLiteral(":aheightto"), v.heightTo});
    }
    if (v.weightFrom > 0) {
        c += QStringLiteral(" and weight>=:aweightfrom ");
        b.append({QStringLiteral(":aweightfrom"), v.weightFrom});
    }
    if (v.weightTo > 0) {
        c += QStringLiteral(" and weight<=:aweightto ");
        b.append({QStringLiteral(":aweightto"), v.weightTo});
    }
    // Only the doctor is trimmed and compared case-insensitively; anamnesis and diagnosis go in as
    // typed, with LIKE's own case rules.
    const QString doctor = v.doctor.trimmed();
    if (!doctor.isEmpty()) {
        c += QStringLiteral(" and upper(doctor) like upper(:aorvos) ");
        b.append({QStringLiteral(":aorvos"), QStringLiteral("%") + doctor + QStringLiteral("%")});
    }
    if (!v.anamnesis.isEmpty()) {
        // The anamnesis matches the patient's own diagnosis column, while the diagnosis filter
        // (below) matches the comment of any of the patient's ECG recordings.
        c += QStringLiteral(" and diagnosis like :aanam ");
        b.append({QStringLiteral(":aanam"), QStringLiteral("%") + v.anamnesis + QStringLiteral("%")});
    }
    if (!v.diagnosis.isEmpty()) {
        c += QStringLiteral(" and code in (select PATIENTCODE from ECG where COMMENT LIKE :adiag)");
        b.append({QStringLiteral(":adiag"), QStringLiteral("%") + v.diagnosis + QStringLiteral("%")});
    }
    const bool from = ekgDateFilled(v.ekgFrom);
    const bool to = ekgDateFilled(v.ekgTo);
    if (from || to) {
        // A missing lower bound becomes midnight of day 0, so that every stored recording passes
        // it.
        const QDateTime fromValue = startOf(from ? v.ekgFrom : dateZero());
        if (to) {
            c += QStringLiteral(" and code in (select PATIENTCODE from ECG where ekgdate >= :aekgfrom and ekgdate<:aekgto)");
            b.append({QStringLiteral(":aekgfrom"), fromValue});
            // The upper bound is exclusive at midnight after ekgTo, so a recording made at any
            // hour on that last day still matches.
            b.append({QStringLiteral(":aekgto"), startOf(v.ekgTo.addDays(1))});
        } else {
            // No upper bound at all: a fixed far date would stop finding
            // recordings made after it.
            c += QStringLiteral(" and code in (select PATIENTCODE from ECG where ekgdate >= :aekgfrom)");
            b.append({QStringLiteral(":aekgfrom"), fromValue});
        }
    }
    return assemble(c, std::move(b));
}

} // namespace sirmon
