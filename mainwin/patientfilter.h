// The patient list's statement: the filter dialog's values turned into a select
// made only of fixed fragments, with every entered value bound as a parameter.
#pragma once
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace sirmon {

// What the filter dialog holds. An invalid date is an empty date edit; 0 in a
// number edit and -1 as the sex index mean "not filled".
struct PatientFilterValues
{
    QDate birthFrom;
    QDate birthTo;
    int sexIndex = -1;          // 0 "Férfi", 1 "Nő"
    double heightFrom = 0;
    double heightTo = 0;
    double weightFrom = 0;
    double weightTo = 0;
    QString doctor;
    QString anamnesis;
    QString diagnosis;
    QDate ekgFrom;
    QDate ekgTo;
};

using SqlBindings = QList<QPair<QString, QVariant>>;

struct PatientListQuery
{
    QString sql;            // the list select, lines joined by '\n'
    QString whereClause;    // "where 1=1 " + conditions, or empty: m_patientFilterSql
    SqlBindings bindings;   // placeholder (":aorvos") and value, in statement order

    // The number of rows the same statement lists, with the same bindings.
    QString countSql() const;
};

// The unfiltered list, as the program starts with it.
PatientListQuery unfilteredPatientList();
PatientListQuery buildPatientFilterSql(const PatientFilterValues &values);

// The stored sex letters, by the index of the "Férfi"/"Nő" choice.
QString sexLetterOfIndex(int index);
int indexOfSexLetter(const QString &letter);

// Day 0 of the old date arithmetic: 30 December 1899. A date on or before
// day 1 counts as "no date" for the birth-date bounds.
inline QDate dateZero() { return QDate(1899, 12, 30); }

} // namespace sirmon
