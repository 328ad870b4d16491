// Download of 20 recordings (kinds 6, 7, 9 and 20) from the simulated
// recorder over the link library's Unix endpoint into a fresh embedded
// database. `ms_beyond_pauses`: what one recording costs beyond the fixed
// pauses of the download (400 + 500 ms before, 200 ms per recording, 500 ms
// after).
//
//   build/bench/download_bench
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "link/kelvo.h"
#include "recorder/deviceoperations.h"
#include "recorder/kelvotransport.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace sirmon;

namespace {

constexpr int kRecordings = 20;
// 400 + 500 + 200*20 + 500 = 5,400 ms of fixed pauses for 20 recordings.
constexpr double kFixedPausesMs = 400 + 500 + 200.0 * kRecordings + 500;

class Recsim {
public:
    // Starts the simulator as a child process; ready() is true only if its first output line, read
    // within 10 s, starts with "ready ".
    explicit Recsim(const QString &endpoint)
    {
        p_.start(QStringLiteral(RECSIM_PATH), {QStringLiteral("--listen"), endpoint});
        p_.waitForStarted();
        p_.waitForReadyRead(10000);
        ready_ = p_.readLine().startsWith("ready ");
    }
    ~Recsim()
    {
        // Closing stdin is the request to exit; if the child has not finished after 3 s it is
        // killed.
        p_.closeWriteChannel();
        if (!p_.waitForFinished(3000))
            p_.kill();
    }
    bool ready() const { return ready_; }
    // Sends one command line and returns the reply line trimmed; if no full line arrives within a
    // 10 s wait, it returns whatever readLine yields, which may be empty.
    QByteArray cmd(const QByteArray &line)
    {
        p_.write(line + "\n");
        p_.waitForBytesWritten();
        while (!p_.canReadLine() && p_.waitForReadyRead(10000)) {
        }
        return p_.readLine().trimmed();
    }

private:
    QProcess p_;
    bool ready_ = false;
};

// The recorder's address is configured: no search runs.
struct NoSearch : BluetoothApi {
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

struct Host : LinkHost, DeviceHost {
    // Always patient 1, the row inserted into each fresh database before the download.
    qint32 selectedPatientCode() const override { return 1; }
};

void BM_Download(benchmark::State &state)
{
    QTemporaryDir dir;
    // The socket file name must match what the endpoint pattern set below gives for BTAddr: its
    // address bytes in reverse order, separated by colons.
    Recsim rec(QStringLiteral("unix:") + dir.path() + QStringLiteral("/66:55:44:33:22:11.sock"));
    if (!rec.ready()) {
        state.SkipWithError("recsim did not start");
        return;
    }
    // Set before any link is opened, so the library connects into this temporary directory.
    qputenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").toLocal8Bit());
    rec.cmd("uid 7");
    const char *flags[] = {"00", "40", "03", "41"};   // kinds 6, 7, 9, 20
    // Twenty recordings at addresses 0x40 apart, with kinds cycling through the four flags;
    // recording 5 uses flags[1].
    for (int i = 0; i < kRecordings; ++i)
        rec.cmd(QStringLiteral("rec add 1 0x%1 %2")
                    .arg(0x2D0AE000u + 0x40u * unsigned(i), 0, 16)
                    .arg(QLatin1String(flags[i % 4]))
                    .toLatin1());

    // Globals are reset before the link settings are assigned, so state from earlier code does not
    // carry over.
    resetSettingsGlobals();
    resetTextTables();
    UseBluetooth = true;
    BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
    BTAutoSearch = false;
    LogLevel = -1;
    // Every dialog is answered Ok, so the download never waits on a user; the previous handler is
    // restored at the end.
    const DialogHandler previous = setDialogHandler([](const DialogRequest &) { return int(DialogResult::Ok); });
    RecorderLink link;
    // The notifier only queues serviceInput on the application object, so input is serviced from
    // the event loop and not inside the notifier call.
    link.setNotifier([&link] {
        QMetaObject::invokeMethod(qApp, [&link] { link.serviceInput(); }, Qt::QueuedConnection);
    });
    Host host;
    NoSearch bt;
    LinkOpener opener(link, host, &bt, nullptr);
    double beyond = 0;
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DbSettings s;
        // Each iteration starts from an empty fresh database holding only patient 1, so stored
        // counts this iteration's rows alone.
        s.fbdb = testenv::freshDatabase();
        Database dm(s);
        dm.open();
        {
            WriteScope w(dm);
            w.execSql(QStringLiteral("insert into patient (code, name) values (1, 'Bench')"));
            w.commit();
        }
        DeviceOperations ops(opener, dm, host);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        ops.downloadRecordings();
        const double total = double(t.elapsed());
        state.PauseTiming();
        stored = dm.queryValue(QStringLiteral("select count(*) from ecg")).toInt();
        // For example, a 6,400 ms run gives (6,400 - 5,400) / 20 = 50 ms per recording; only the
        // last iteration's value is reported.
        beyond = (total - kFixedPausesMs) / kRecordings;
        state.ResumeTiming();
    }
    state.counters["ms_beyond_pauses"] = beyond;
    state.counters["stored"] = stored;
    // The link is closed, reception stopped and events pumped briefly so queued callbacks run
    // before the dialog handler is restored.
    btClose();
    stopKelvoReceive();
    pumpFor(50);
    setDialogHandler(previous);
}

} // namespace

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
