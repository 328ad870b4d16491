// The patient list's full reload into the list widget against a raw select of
// the same statement and bindings (rows fetched, three columns read), on a
// generated database of 100,000 patients with 3 recordings each; unfiltered and
// filtered by doctor, birth range and recording date range.
#include "core/database.h"
#include "forms/ui/mainwindowui.h"
#include "mainwin/patientfilter.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/patientfilterdialog.h"
#include "mainwin/ui/patientpanel.h"
#ifdef SIRMON_BENCH_SERVER
#include "tests/support/fbserver.h"
#endif
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tools/patgen/patientfiller.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

using namespace sirmon;

namespace {

constexpr int kPatients = 100000;
constexpr int kRecordings = 3;

struct Host : PatientPanelHost
{
    bool linkUp() const override { return false; }
    bool newProtocol() const override { return false; }
    // The panel host reports no link, no new protocol, no parameter-file mode and an active
    // window, and closing the window does nothing.
    bool paramFileMode() const override { return false; }
    QString argumentFilePath() const override { return {}; }
    bool mainWindowActive() const override { return true; }
    void closeMainWindow() override {}
};

std::unique_ptr<Database> gDm;
std::unique_ptr<QMainWindow> gWindow;
// Built in main in this order: window, UI setup, then a panel holding the UI, data module and
// host; torn down in reverse at the end of main.
MainWindowUi gUi;
Host gHost;
std::unique_ptr<PatientPanel> gPanel;

// One fixed filter combining doctor, birth range and recording date range, used by both benchmarks
// for their filtered runs.
PatientFilterValues filtered()
{
    PatientFilterValues v;
    v.doctor = QStringLiteral("szűcs");
    v.birthFrom = QDate(1950, 1, 1);
    v.birthTo = QDate(1990, 12, 31);
    v.ekgFrom = QDate(2018, 1, 1);
    v.ekgTo = QDate(2020, 12, 31);
    return v;
}

// The filter goes through the dialog's widgets as a user would enter it; clearFilter first, so the
// unfiltered run starts from an empty filter.
void setFilter(bool filter)
{
    PatientFilterDialog *d = gPanel->filterDialog();
    d->clearFilter();
    if (filter) {
        const PatientFilterValues v = filtered();
        d->doctorEdit->setText(v.doctor);
        setNullableDate(d->bornFromEdit, v.birthFrom);
        setNullableDate(d->bornToEdit, v.birthTo);
        setNullableDate(d->recordedFromEdit, v.ekgFrom);
        setNullableDate(d->recordedToEdit, v.ekgTo);
    }
    // The panel's SQL is built before timing, so the loop measures only the reload.
    gPanel->buildPatientFilterSql();
}

void BM_LoadPatientList(benchmark::State &state)
{
    setFilter(state.range(0) != 0);
    int rows = 0;
    for (auto _ : state)
        rows = gPanel->loadPatientList(0);
    // Only the last iteration's row count is reported.
    state.counters["rows"] = rows;
}

void BM_RawSelect(benchmark::State &state)
{
    // The same filter values go straight to the free builder, which yields the statement and
    // bindings the raw select runs.
    const PatientListQuery q = state.range(0) != 0 ? buildPatientFilterSql(filtered()) : unfilteredPatientList();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("raw"));
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery s(db);
        s.setForwardOnly(true);
        // Prepare and bind are inside the loop, so their cost is timed along with the fetch.
        s.prepare(q.sql);
        for (const auto &[name, value] : q.bindings)
            s.bindValue(name, value);
        // On failure the error is reported and the loop stops.
        if (!s.exec()) {
            state.SkipWithError(qPrintable(s.lastError().text()));
            break;
        }
        rows = 0;
        while (s.next()) {
            // All three columns are read and converted on each row, and DoNotOptimize keeps the
            // conversions from being dropped.
            benchmark::DoNotOptimize(s.value(0).toInt());
            benchmark::DoNotOptimize(s.value(1).toString());
            benchmark::DoNotOptimize(s.value(2).toString());
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}

} // namespace

// Argument 0 is the unfiltered list and 1 the filtered one.
BENCHMARK(BM_LoadPatientList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RawSelect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the environment chooses one, so widgets work without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
    benchmark::Initialize(&argc, argv);

    // Filled on the embedded engine (quicker); the server variant then hands
    // the file to a Firebird server on loopback, as a workstation reaches it.
    const QString filled = testenv::freshDatabase();
    if (filled.isEmpty())
        return 1;
    try {
        DbSettings fill;
        fill.fbdb = filled;
        Database local(fill);
        local.open();
        std::fprintf(stderr, "filling %d patients with %d recordings each...\n", kPatients, kRecordings);
        PatientFillOptions o;
        o.patients = kPatients;
        o.recordingsPerPatient = kRecordings;
        o.blocks = false;   // the lists read no block
        o.seed = 1;
        fillDatabaseWithPatients(local, o);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // On the embedded path s keeps its default password; the server path replaces it below.
    DbSettings s;
#ifdef SIRMON_BENCH_SERVER
    testenv::FirebirdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    // The fill's Database object has already gone out of scope in the try block when the file is
    // copied.
    const QString onServer = server.dataDir() + QStringLiteral("/VISTU_0.DBF");
    // QFile::copy does not overwrite an existing file, so a leftover file at the destination ends
    // the run.
    if (!QFile::copy(filled, onServer))
        return 1;
    const QString path = server.connectionString(onServer);
    std::fprintf(stderr, "server database %s\n", qPrintable(path));
    s.fbPassword = QLatin1String(testenv::FirebirdServer::Password);
#else
    const QString path = filled;
#endif
    s.fbdb = path;
    gDm = std::make_unique<Database>(s);
    try {
        gDm->open();
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    {
        // Connects to the same path and password as the data module, whether that is the embedded
        // file or the server connection string.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("raw"));
        raw.setDatabaseName(path);
        raw.setUserName(QStringLiteral("sysdba"));
        raw.setPassword(s.fbPassword);
        if (!raw.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(raw.lastError().text()));
            return 1;
        }
    }
    gWindow = std::make_unique<QMainWindow>();
    gUi.setupUi(gWindow.get());
    // The window is shown, so the list widget is loaded as it is in use.
    gWindow->show();
    gPanel = std::make_unique<PatientPanel>(gUi, *gDm, gHost);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The panel goes first, since it holds references to the UI and the data module.
    gPanel.reset();
    gWindow.reset();
    gDm.reset();
    QSqlDatabase::database(QStringLiteral("raw")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return 0;
}
