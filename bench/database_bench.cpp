// The patient name list through the data module against a raw forward-only
// query copying the same select into the same rows, on 100,000 patients.
#include "core/dbsql.h"
#include "core/database.h"
#include "core/writescope.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tools/patgen/patientfiller.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

using namespace sirmon;

namespace {

// Both benchmarks check for exactly this many rows and report an error on any other count.
constexpr int kPatients = 100000;
QString gPath;
std::unique_ptr<Database> gDm;

void fill(Database &dm)
{
    PatientFillOptions o;
    o.patients = kPatients;
    // No recordings, because only the patient table feeds the name list.
    o.recordingsPerPatient = 0;
    // A fixed seed gives the same generated patients on every run.
    o.seed = 1;
    fillDatabaseWithPatients(dm, o);
}

void BM_PatientNames_DataModule(benchmark::State &state)
{
    for (auto _ : state) {
        // The data module's own query and row copy; the raw benchmark repeats the same select for
        // comparison.
        QList<PatientNameRow> rows = gDm->patientNames();
        if (rows.size() != kPatients)
            state.SkipWithError("wrong row count");
        // DoNotOptimize keeps the copied rows from being optimized away.
        benchmark::DoNotOptimize(rows);
    }
}

void BM_PatientNames_RawQuery(benchmark::State &state)
{
    // A separate "raw" connection opened in main on the same database file, so both benchmarks
    // read identical data.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("raw"));
    for (auto _ : state) {
        QList<PatientNameRow> rows;
        QSqlQuery q(db);
        // Forward-only keeps Qt from caching rows for backward navigation, giving the lightest
        // query path.
        q.setForwardOnly(true);
        q.exec(dbsql::PatientNames);
        while (q.next())
            rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
        if (rows.size() != kPatients)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

} // namespace

BENCHMARK(BM_PatientNames_DataModule)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PatientNames_RawQuery)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
    benchmark::Initialize(&argc, argv);

    gPath = testenv::freshDatabase();
    if (gPath.isEmpty())
        return 1;
    DbSettings s;
    s.fbdb = gPath;
    gDm = std::make_unique<Database>(s);
    try {
        gDm->open();
        std::fprintf(stderr, "filling %d patients...\n", kPatients);
        fill(*gDm);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    {
        // The raw connection is opened after the fill, so it sees the committed patients; if it
        // fails, the run ends before any benchmark.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("raw"));
        raw.setDatabaseName(gPath);
        raw.setUserName(QStringLiteral("sysdba"));
        raw.setPassword(s.fbPassword);
        if (!raw.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(raw.lastError().text()));
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDm.reset();
    // The handle returned by database() dies at the end of this statement, so removeDatabase finds
    // no open copy left.
    QSqlDatabase::database(QStringLiteral("raw")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return 0;
}
