/*
 * Checks that buildPatientFilterSql turns filled filter fields into a where clause with named
 * bindings, and that a PatientStore given that query lists exactly the matching patients. The
 * fixture adds four patients and two recordings. Each case compares the clause text, the full
 * select built around it, the bindings, and the names and count the store returns. Text that looks
 * like SQL must end up only in bindings, so the statement equals the one built from plain text and
 * the table counts stay the same. Recording-date filters are checked for an open upper bound and
 * for one whole day.
 */
#include "tests/support/patientfixture.h"

#include "mainwin/patientfilter.h"
#include "mainwin/patientstore.h"

#include <QStringList>

using namespace sirmon;

namespace {

// Trims surname and first name, then joins them with one space, keeping the row order loadNames
// returns, so every comparison also checks the database's ordering.
QStringList listedNames(PatientStore &store)
{
    QStringList out;
    for (const PatientNameRow &r : store.loadNames())
        out << r.name.trimmed() + QLatin1Char(' ') + r.firstName.trimmed();
    return out;
}

// Hour, minute and second default to zero, so at(2024, 5, 2) is that day's midnight.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s));
}

} // namespace

// The four patients share one P, so any field not set again carries over: Ferenc and Anna keep
// Nóra's doctor and 1970-03-01 birth date, and Éva keeps sex N and that birth date.
class PatientFilterTest : public PatientDbTest
{
protected:
    void SetUp() override
    {
        PatientDbTest::SetUp();
        P p;
        p.name = QStringLiteral("Őze");
        p.first = QStringLiteral("Nóra");
        p.sex = QStringLiteral("N");
        p.height = 160;
        p.doctor = QStringLiteral("Dr. Teszt Béla");
        p.born = QDate(1970, 3, 1);
        nora = addPatient(p);
        p.name = QStringLiteral("Ács");
        p.first = QStringLiteral("Ferenc");
        p.sex = QStringLiteral("F");
        p.height = 180;
        ferenc = addPatient(p);
        p.name = QStringLiteral("Kis");
        p.first = QStringLiteral("Anna");
        p.sex = QStringLiteral("N");
        p.height = 140;
        anna = addPatient(p);
        p.name = QStringLiteral("Nagy");
        p.first = QStringLiteral("Éva");
        p.height = 170;
        p.doctor = QStringLiteral("Dr. Más");
        eva = addPatient(p);
        // Nóra's recording is in the last second of 1 May and Ferenc's at midnight on 2 May. This
        // puts them on either side of the exclusive upper bound that a 1 May to-date produces.
        addEcg(nora, at(2024, 5, 1, 23, 59, 59));
        addEcg(ferenc, at(2024, 5, 2));
    }
    qint32 nora = 0, ferenc = 0, anna = 0, eva = 0;
};

// Each filter row as statement text, bindings and the rows it gives.
TEST_F(PatientFilterTest, FilterTable)
{
    struct Case
    {
        const char *what;
        PatientFilterValues v;
        QString where;
        SqlBindings bindings;
        QStringList names;
    };
    // Sex index 1 binds N. The doctor text is bound as given, wrapped in % for a case-insensitive
    // like. The height is bound as a double. Only Nóra is an N, 150 or taller, with a Dr. Teszt
    // doctor: Anna is 140 and Éva's doctor is Dr. Más.
    PatientFilterValues doctorSexHeight;
    doctorSexHeight.doctor = QStringLiteral(" dr. teszt ");
    doctorSexHeight.sexIndex = 1;
    doctorSexHeight.heightFrom = 150;
    // These 1899 dates and zeros add no condition, so the case expects an empty clause, no
    // bindings and every patient.
    PatientFilterValues ignored;
    ignored.birthFrom = QDate(1899, 12, 31);
    ignored.birthTo = QDate(1899, 12, 30);
    ignored.heightFrom = 0;
    ignored.weightTo = 0;
    // With only a to-date, the from bound is bound as 1899-12-30 and the to bound as the next
    // day's midnight. For 1 May that keeps only Nóra's 23:59:59 recording, since Ferenc's is at
    // 2024-05-02 00:00.
    PatientFilterValues onlyEkgTo;
    onlyEkgTo.ekgTo = QDate(2024, 5, 1);
    // Both ends are inclusive. All four patients were born on 1970-03-01, the upper end itself, so
    // all of them are listed.
    PatientFilterValues birthRange;
    birthRange.birthFrom = QDate(1900, 1, 1);
    birthRange.birthTo = QDate(1970, 3, 1);

    // The database's Hungarian order (Á with A, Ő after O): the list keeps it as it comes.
    const QStringList all = {QStringLiteral("Ács Ferenc"), QStringLiteral("Kis Anna"), QStringLiteral("Nagy Éva"),
                             QStringLiteral("Őze Nóra")};
    const QList<Case> cases = {
        {"doctor, sex and height", doctorSexHeight,
         "where 1=1  and sex=:asex  and height>=:aheightfrom  and upper(doctor) like upper(:aorvos) ",
         {{":asex", "N"}, {":aheightfrom", 150.0}, {":aorvos", "%dr. teszt%"}},
         {QStringLiteral("Őze Nóra")}},
        {"nothing filled", {}, {}, {}, all},
        {"1899 dates and zero numbers", ignored, {}, {}, all},
        {"only the recording to-date", onlyEkgTo,
         "where 1=1  and code in (select PATIENTCODE from ECG where ekgdate >= :aekgfrom and ekgdate<:aekgto)",
         {{":aekgfrom", at(1899, 12, 30)}, {":aekgto", at(2024, 5, 2)}},
         {QStringLiteral("Őze Nóra")}},
        {"birth range", birthRange, "where 1=1  and born>=:abornfrom  and born<=:abornto ",
         {{":abornfrom", at(1900, 1, 1)}, {":abornto", at(1970, 3, 1)}}, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PatientListQuery q = buildPatientFilterSql(c.v);
        EXPECT_EQ(q.whereClause, c.where);
        // A non-empty where clause sits on its own line between the fixed select and the order by;
        // without one, the order by follows the select directly.
        const QString expectedSql = QStringLiteral("select CODE, NAME, KERESZTNEV from PATIENT \n") +
            (c.where.isEmpty() ? QString() : c.where + QLatin1Char('\n')) + QStringLiteral("order by name, keresztnev");
        EXPECT_EQ(q.sql, expectedSql);
        EXPECT_EQ(q.bindings, c.bindings);
        // A fresh store per case; countNames must agree with the number of rows loadNames gives
        // for the same query.
        PatientStore store(*dm);
        store.setListQuery(q);
        EXPECT_EQ(listedNames(store), c.names);
        EXPECT_EQ(store.countNames(), c.names.size());
    }
}

// Quotes, comment markers, semicolons and percent signs in stored text and in filter values must
// be matched as plain characters.
TEST_F(PatientFilterTest, HostileTextStaysAValue)
{
    P p;
    p.name = QStringLiteral("Literál");
    p.first = QStringLiteral("Lajos");
    p.doctor = QStringLiteral("Dr. x' or '1'='1 Kft");
    p.diagnosis = QStringLiteral("mondta: it's; drop table patient");
    const qint32 literal = addPatient(p);
    addEcg(literal, at(2023, 1, 1), QStringLiteral("100%' -- biztos"));

    PatientFilterValues hostile;
    hostile.doctor = QStringLiteral("x' or '1'='1");
    hostile.anamnesis = QStringLiteral("it's; drop table patient");
    hostile.diagnosis = QStringLiteral("%' --");
    PatientFilterValues plain;
    plain.doctor = plain.anamnesis = plain.diagnosis = QStringLiteral("abc");

    // The same statement and clause text as for plain abc shows the hostile values went only into
    // bindings.
    const PatientListQuery q = buildPatientFilterSql(hostile);
    EXPECT_EQ(q.sql, buildPatientFilterSql(plain).sql);
    EXPECT_EQ(q.whereClause, buildPatientFilterSql(plain).whereClause);

    PatientStore store(*dm);
    store.setListQuery(q);
    // Only the added patient matches all three hostile values, while abc matches nobody.
    EXPECT_EQ(listedNames(store), QStringList{QStringLiteral("Literál Lajos")});
    store.setListQuery(buildPatientFilterSql(plain));
    EXPECT_TRUE(listedNames(store).isEmpty());
    // Five patients and three recordings remain, so the hostile text neither dropped nor added
    // rows.
    EXPECT_EQ(count(QStringLiteral("patient")), 5);
    EXPECT_EQ(count(QStringLiteral("ecg")), 3);
}

TEST_F(PatientFilterTest, RecordingDates)
{
    // From a date with no to-date: no upper bound, however far the recording lies.
    const qint32 future = addPatient(QStringLiteral("Jövő"), QStringLiteral("Béla"));
    addEcg(future, at(2040, 1, 1));
    PatientFilterValues from;
    from.ekgFrom = QDate(2030, 1, 1);
    PatientListQuery q = buildPatientFilterSql(from);
    // With only a from-date, the subquery has a lower bound and nothing else, so a 2040 recording
    // is still found.
    EXPECT_EQ(q.whereClause, "where 1=1  and code in (select PATIENTCODE from ECG where ekgdate >= :aekgfrom)");
    PatientStore store(*dm);
    store.setListQuery(q);
    EXPECT_EQ(listedNames(store), QStringList{QStringLiteral("Jövő Béla")});

    // Today's recordings: today from 00:00:00 to 23:59:59, nothing of the days around.
    const QDate today = QDate::currentDate();
    struct R { const char *name; QDateTime when; bool listed; };
    const QList<R> rows = {{"Ma Reggel", QDateTime(today, QTime(0, 0, 0)), true},
                           {"Ma Este", QDateTime(today, QTime(23, 59, 59)), true},
                           {"Tegnap Este", QDateTime(today.addDays(-1), QTime(23, 59, 59)), false},
                           {"Holnap Reggel", QDateTime(today.addDays(1), QTime(0, 0, 0)), false}};
    QStringList expected;
    for (const R &r : rows) {
        const QStringList n = QString::fromUtf8(r.name).split(QLatin1Char(' '));
        addEcg(addPatient(n[0], n[1]), r.when);
        if (r.listed)
            expected << QString::fromUtf8(r.name);
    }
    PatientFilterValues todays;
    // The same day as from and to covers that day from 00:00:00 to 23:59:59. The result lists Ma
    // Este before Ma Reggel, which is name order, not insertion order.
    todays.ekgFrom = todays.ekgTo = today;
    store.setListQuery(buildPatientFilterSql(todays));
    QStringList got = listedNames(store);
    EXPECT_EQ(got, (QStringList{QStringLiteral("Ma Este"), QStringLiteral("Ma Reggel")}));
}
