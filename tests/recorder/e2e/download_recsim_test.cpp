// Link open and download end to end: the link library, the simulated recorder
// and a real embedded database; dialogs through the dialog layer.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"
#include "tests/recorder/e2e/recsimfixture.h"
#include "tests/support/testdb.h"
#include "tests/support/timezone.h"
#include "tests/support/waitedtimes.h"

#include "core/inifile.h"
#include "recorder/commandtable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStandardPaths>
#include <ctime>

using namespace sirmon;

namespace {

// Answers the link opener's Bluetooth calls from its public fields: loading the API and finding
// the radio always succeed, inquiry() returns a copy of seen and counts the call, and pickDevice()
// returns picked.
class FakeBluetooth : public BluetoothApi {
public:
    std::vector<BtDeviceInfo> seen;
    // Returned as the picker's choice; PickerChoiceIsTheUsersOwn sets 0 here for a cancelled
    // picker.
    std::uint64_t picked = 0;
    // Lets a test show that the picker route ran without any inquiry.
    int inquiries = 0;
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override
    {
        ++inquiries;
        return seen;
    }
    std::uint64_t pickDevice() override { return picked; }
};

// Implements both host interfaces by recording each call in public fields, which the tests read
// after the operation returns.
class RecordedHost : public LinkHost, public DeviceHost {
public:
    int linkStates = 0, ergoReconnects = 0;
    QString status;
    int progressTotal = -1, overall = -1, current = 0, progressCloses = 0;
    // Latches true the first time progressCurrent gets a value below the previous one;
    // progressShow resets current to 0 but never this flag, so it covers the whole test.
    bool currentWentBack = false, grabEnabled = true;
    std::vector<qint32> opened;
    // Matches the patient row that SetUp inserts with code 7.
    qint32 patient = 7;
    QString paramFile;
    // Called on every smallProgressSet, so a test can sample shared state while a receive is still
    // waiting.
    std::function<void()> onSmallProgress;
    int smallShown = 0, smallClosed = 0;
    QString paramFilePath() const override { return paramFile; }
    void smallProgressShow() override { ++smallShown; }
    void smallProgressSet(int) override
    {
        if (onSmallProgress)
            onSmallProgress();
    }
    void smallProgressClose() override { ++smallClosed; }
    void postLinkState() override { ++linkStates; }
    void postErgoReconnect() override { ++ergoReconnects; }
    // Only the latest text is kept; the two flags are ignored.
    void showDeviceStatus(const QString &text, bool, bool) override { status = text; }
    void setGrabDataEnabled(bool e) override { grabEnabled = e; }
    qint32 selectedPatientCode() const override { return patient; }
    QString selectedPatientListText() const override { return QStringLiteral("Kiss Anna"); }
    // Resets overall and current so that each download's progress starts from zero.
    void progressShow(int total) override
    {
        progressTotal = total;
        overall = 0;
        current = 0;
    }
    void progressOverall(int p) override { overall = p; }
    void progressCurrent(int p) override
    {
        currentWentBack = currentWentBack || p < current;
        current = p;
    }
    void progressClose() override { ++progressCloses; }
    // Collects, in order, each ecg code the download asks the host to open.
    void openRecording(qint32 code) override { opened.push_back(code); }
};

// Replaces the global dialog handler for its lifetime and restores the previous one in the
// destructor; every request is recorded in shown.
struct Dialogs {
    std::vector<DialogRequest> shown;
    int answer = DialogResult::Ok;
    DialogHandler previous;
    Dialogs()
    {
        previous = setDialogHandler([this](const DialogRequest &r) {
            shown.push_back(r);
            // Timed requests always get No whatever answer holds, so answer only steers untimed
            // questions such as the address prompt in Search.
            return r.timed ? int(DialogResult::No) : answer;
        });
    }
    ~Dialogs() { setDialogHandler(previous); }
    // Exact text match against every request recorded since shown was last cleared.
    bool any(const QString &text) const
    {
        for (const auto &r : shown)
            if (r.text == text)
                return true;
        return false;
    }
};

// Builds a fresh database, the link opener and DeviceOperations around the recording host; the
// simulated recorder reports uid 7 and two recordings.
class DownloadTest : public rectest::RecsimLinkTest {
protected:
    void SetUp() override
    {
        RecsimLinkTest::SetUp();
        // Globals are reset before the fixture's values are set, so nothing carries over from an
        // earlier test.
        resetSettingsGlobals();
        resetTextTables();
        UseBluetooth = true;
        // BTAddr[0] is the lowest byte: the prompt in Search shows this address as
        // 66:55:44:33:22:11.
        BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
        BTAutoSearch = false;
        // As OpenWaitsAndDrops shows, a failed open waits ComW4C ms and the next one ComW4C plus
        // ComW4C2 (300, then 2100).
        ComW4C = 2000;
        ComW4C2 = 0;
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        dm = std::make_unique<Database>(s);
        dm->open();
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype) values (7, ?, 6)"),
                      {QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15))});
            w.commit();
        }
        // The opener needs the link and the Bluetooth API, and ops needs the opener and the
        // database, so the construction order is fixed.
        opener = std::make_unique<LinkOpener>(*link, host, &bt, nullptr);
        ops = std::make_unique<DeviceOperations>(*opener, *dm, host);
        // Each rec add reply carries the entry's index in the recorder's list.
        ASSERT_EQ(cmd("uid 7"), "ok");
        ASSERT_EQ(cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
        ASSERT_EQ(cmd("rec add 1 0x2D0AE7CF 41"), "ok 2");
    }
    void TearDown() override
    {
        // The link goes first, so that nothing on the library's worker still
        // calls into the objects below while they are freed.
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        stopKelvoReceive();
        pumpFor(20);
        // ops goes before opener, which it holds by reference, and dm is freed last, after the
        // base fixture, since ops was built on it.
        ops.reset();
        opener.reset();
        RecsimLinkTest::TearDown();
        dm.reset();
    }
    // The where text is pasted into the SQL as written; the default counts every row.
    int ecgRows(const QString &where = QStringLiteral("1=1"))
    {
        return dm->queryValue(QStringLiteral("select count(*) from ecg where ") + where).toInt();
    }

    FakeBluetooth bt;
    RecordedHost host;
    // Built before SetUp runs, so the recording handler is installed, and destroyed after
    // TearDown, which restores the old handler.
    Dialogs dialogs;
    std::unique_ptr<Database> dm;
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<DeviceOperations> ops;
};

} // namespace

TEST_F(DownloadTest, NewRecordingIsStored)
{
    // Only the new entry is fetched, stored, opened and counted in progress.
    ops->downloadRecordings();
    // The status query, the directory and one get; there is no get for 0x2D0AE78F, which matches
    // the stored row.
    EXPECT_EQ(cmd("received"), "ok AT.ST|AT.DIR|AT.GET 7,0x2D0AE7CF");
    ASSERT_EQ(ecgRows(), 2);
    QSqlQuery q = dm->openSql(QStringLiteral(
        "select code, patientcode, ekgdate, referencia, pc, ekgtype, ekg, kutyuid, kutyupatid, kutyuekgdate "
        "from ecg where ekgdate = ?"), {QDateTime(QDate(2011, 4, 5), QTime(14, 31, 15))});
    // The columns follow the select list: 0 code, 3 referencia, 4 pc, 5 ekgtype, 6 ekg, 7 to 9 the
    // kutyu columns.
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toInt(), 7);
    EXPECT_EQ(q.value(3).toString().trimmed(), "F");
    EXPECT_EQ(q.value(4).toString().trimmed(), "F");
    // The downloaded row gets ekgtype 20, while the row SetUp inserted has 6.
    EXPECT_EQ(q.value(5).toInt(), 20);
    const QByteArray ekg = q.value(6).toByteArray();
    ASSERT_EQ(ekg.size(), 16384);
    // The first blob byte equals the 41 given as the entry's last field in rec add; bytes 1 to 5
    // go unchecked, and from 6 on the simulator's pattern is i mod 251.
    EXPECT_EQ(std::uint8_t(ekg[0]), 0x41);
    for (int i = 6; i < ekg.size(); ++i)
        ASSERT_EQ(std::uint8_t(ekg[i]), i % 251) << i;
    EXPECT_TRUE(q.value(7).isNull() && q.value(8).isNull() && q.value(9).isNull());
    // The total counts both directory entries although only one was fetched, and overall ends at
    // that count.
    EXPECT_EQ(host.progressTotal, 2);
    EXPECT_EQ(host.overall, 2);
    EXPECT_EQ(host.current, 100);
    // current only rose, ending at 100.
    EXPECT_FALSE(host.currentWentBack);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0], q.value(0).toInt());
    EXPECT_FALSE(dialogs.any(MessageTable[MessageId::NoNewRecord]));
    // grab stays enabled after a successful download, unlike after the failed transfers below.
    EXPECT_TRUE(host.grabEnabled);
}

// A recorder stamp in the hour the local clock skips for daylight saving is
// stored as the recorder's clock reads, never as an invalid date.
TEST_F(DownloadTest, StampInTheSkippedHourIsStoredAsTheRecorderReadsIt)
{
    const testenv::ScopedTimeZone zone("Europe/Budapest");
    // The test needs a zone that skips this hour; the assert stops it otherwise.
    ASSERT_FALSE(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 0)).isValid()) << "no skipped hour in this zone";
    ASSERT_EQ(cmd("rec clear"), "ok");
    ASSERT_EQ(cmd("rec add 1 0x60FE2780 41"), "ok 1");   // 2024-03-31 02:30:00
    ops->downloadRecordings();
    // The literal matches the recorder's reading, and no row is stored with a null date.
    EXPECT_EQ(ecgRows(QStringLiteral("ekgdate = '2024-03-31 02:30:00'")), 1);
    EXPECT_EQ(ecgRows(QStringLiteral("ekgdate is null")), 0);
    // The row from SetUp plus this one.
    EXPECT_EQ(ecgRows(), 2);
    EXPECT_EQ(host.opened.size(), 1u);
    // A second download finds it stored.
    ops->downloadRecordings();
    EXPECT_EQ(ecgRows(), 2);
}

// The first recording is new and stored first; each fault hits the second.
TEST_F(DownloadTest, FailuresStoreNothingAndSaySo)
{
    struct Row {
        std::vector<std::string> faults;
        bool stored;
    };
    // The first row delays the get and adds a trailer, yet it must still store; every other row
    // must fail.
    const Row rows[] = {
        {{"delay \"AT.GET 7,0x2D0AE7CF\" 300", "trailer \"OK\""}, true},
        {{"error \"AT.GET 7,0x2D0AE7CF\""}, false},
        {{"announce 00011170"}, false},
        {{"announce FFFFFFFF"}, false},
        {{"announce ZZ"}, false},
        {{"announce 00001000"}, false},
        {{"corrupt 5 01"}, false},
        {{"drop-after 4000"}, false},
        {{"quiet 4000 6000"}, false},
    };
    // The message a failed transfer shows: the message text plus a fixed suffix.
    const QString failure = MessageTable[MessageId::ConnectionError] + "!!! (gdb)";
    const QString second = QStringLiteral("ekgdate = '2011-04-05 14:31:15'");
    const QString first = QStringLiteral("ekgdate = '2011-04-05 14:30:15'");
    // Each row starts from an empty ecg table, so both recorder entries are new, and with no
    // recorded dialogs.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.faults[0]);
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("delete from ecg"));
            w.commit();
        }
        dialogs.shown.clear();
        // progressCloses must rise by exactly one per download, failed or not.
        const int closes = host.progressCloses;
        ASSERT_EQ(cmd("clean-gets 1"), "ok");
        for (const std::string &f : r.faults)
            ASSERT_EQ(cmd(f), "ok");
        QElapsedTimer t;
        t.start();
        ops->downloadRecordings();
        // The first recording is stored before the fault hits, in every row.
        EXPECT_EQ(ecgRows(first), 1);
        EXPECT_EQ(host.progressCloses, closes + 1);
        if (r.stored) {
            EXPECT_EQ(ecgRows(second), 1);
            EXPECT_FALSE(dialogs.any(failure));
            continue;
        }
        EXPECT_EQ(ecgRows(second), 0);
        EXPECT_TRUE(dialogs.any(failure));
        // A failed transfer leaves grab disabled.
        EXPECT_FALSE(host.grabEnabled);
        // Closed: the rest of the blob is not read as replies. The library's
        // worker carries the close out on its own thread, so allow it a moment.
        const auto closedBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 10 ms for up to 5 s; btIsOpened() == 1 is the closed state that these tests
        // wait for.
        while (btIsOpened() != 1 && std::chrono::steady_clock::now() < closedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(btIsOpened(), 1);
        EXPECT_FALSE(link->linkUp);
        // Only these two rows go silent instead of failing at once, so only they are timed.
        if (r.faults[0] == "drop-after 4000" || r.faults[0] == "quiet 4000 6000") {
            // The 5-second silence rule ends the transfer, not anything sooner.
            EXPECT_GE(t.elapsed(), 5000);
            // The upper bound keeps a wait that runs far too long from passing.
            EXPECT_LT(t.elapsed(), 15000);
        }
        // A fresh download stores exactly the second.
        ASSERT_EQ(cmd("clean-gets 0"), "ok");
        ASSERT_EQ(cmd("listen"), "ok");
        dialogs.shown.clear();
        ops->downloadRecordings();
        EXPECT_EQ(ecgRows(second), 1);
        // The first from the failed run plus the second from this one.
        EXPECT_EQ(ecgRows(), 2);
        EXPECT_FALSE(dialogs.any(failure));
    }
}

TEST_F(DownloadTest, Directory)
{
    // Nothing new: message NoNewRecord closing itself.
    ASSERT_EQ(cmd("rec clear"), "ok");
    ops->downloadRecordings();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, MessageTable[MessageId::NoNewRecord]);
    EXPECT_TRUE(dialogs.shown.back().timed);
    // The self-closing timeout comes from GDTTimeOut.
    EXPECT_EQ(dialogs.shown.back().seconds, GDTTimeOut);

    // A header count that disagrees with the entries.
    ASSERT_EQ(cmd("rec add 1 0x2D0AE7CF 41"), "ok 1");
    // The header claims two while one entry follows; the download refuses the directory and
    // fetches nothing.
    ASSERT_EQ(cmd("dir-count 2"), "ok");
    ops->downloadRecordings();
    EXPECT_EQ(dialogs.shown.back().text, MessageTable[MessageId::NoRecordToDownload]);
    EXPECT_TRUE(host.grabEnabled);

    // Equal stamps give one row; reference kinds by flags.
    struct Kind {
        const char *stamp;
        const char *flags;
        const char *ref;
    };
    const Kind kinds[] = {{"0x2D0AE80F", "C0", "T"}, {"0x2D0AE84F", "80", "T"}, {"0x2D0AE88F", "81", "T"},
                          {"0x2D0AE8CF", "C1", "T"}, {"0x2D0AE90F", "00", "F"}};
    // A second entry with the same stamp as the first; five more with distinct stamps and flags
    // follow.
    ASSERT_EQ(cmd("rec add 1 0x2D0AE7CF 41"), "ok 2");
    for (const Kind &k : kinds)
        ASSERT_EQ(cmd(std::string("rec add 1 ") + k.stamp + " " + k.flags).substr(0, 2), "ok");
    dialogs.shown.clear();
    ops->downloadRecordings();
    // The two 0x2D0AE7CF entries give one row.
    EXPECT_EQ(ecgRows(QStringLiteral("ekgdate = '2011-04-05 14:31:15'")), 1);
    // By these rows, flags 00 and 41 give 'F' while 80, 81, C0 and C1 give 'T'.
    EXPECT_EQ(ecgRows(QStringLiteral("referencia = 'F'")), 2);
    EXPECT_EQ(ecgRows(QStringLiteral("referencia = 'T'")), 4);
}

// Counts no recorder announces are refused at once; a recorder that hangs up
// after its count, or falls silent, ends the wait at once; entries beyond
// the count are not kept.
TEST_F(DownloadTest, DirectoryCountsAreBounded)
{
    // Each row sets the directory header's count, whether the recorder hangs up after it, a time
    // limit for the whole download, and how many directory lines may be kept.
    struct Row {
        const char *count;
        bool hangUp;
        qint64 withinMs;
        qsizetype lines = 2;   // kept at most
    };
    // Huge, negative and oversized counts are refused within 1.5 s; the last two rows announce a
    // count and then send only the two entries, so up to three lines may be kept.
    const Row rows[] = {
        {"2000000000", false, 1500}, {"-1", false, 1500},  {"1000000", false, 1500},
        {"10001", false, 1500},      {"3", true, 1500},    {"1000", true, 1500},
        {"1", false, 3000},   // two entries follow a count of one
        // The recorder's two entries, then nothing more.
        {"20", false, 1500, 3},  {"10000", false, 1500, 3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.count);
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("delete from ecg"));
            w.commit();
        }
        // Connects in every row, since a hang-up in the row before closes the link.
        ASSERT_TRUE(opener->connectDevice());
        dialogs.shown.clear();
        ASSERT_EQ(cmd(std::string("dir-count ") + r.count), "ok");
        if (r.hangUp)
            ASSERT_EQ(cmd("dir-hangup"), "ok");
        QElapsedTimer t;
        t.start();
        ops->downloadRecordings();
        EXPECT_LT(t.elapsed(), r.withinMs);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().text, MessageTable[MessageId::NoRecordToDownload]);
        EXPECT_EQ(ecgRows(), 0);
        EXPECT_TRUE(host.grabEnabled);
        // dirMemo never holds more lines than the row allows.
        EXPECT_LE(link->dirMemo.size(), r.lines);
        // No recording is fetched for any count, whether refused or cut short.
        EXPECT_EQ(QString::fromStdString(cmd("received")).count("AT.GET"), 0);
        if (r.hangUp)
            ASSERT_EQ(cmd("listen"), "ok");
    }
}

TEST_F(DownloadTest, LinkOpenAndCheck)
{
    // A first connect sends one status query and learns the protocol, the model and the serial
    // from its answer.
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(cmd("received"), "ok AT.ST");
    EXPECT_TRUE(opener->newProtocol);
    EXPECT_EQ(opener->deviceType, 12);
    // deviceType 12 reads as Vistu3 Pet; after set model 0 below it becomes 9, Vistu3 MED/ERGO.
    EXPECT_EQ(host.status, "Vistu3 Pet ONLINE (#12345)");
    // A successful open leaves the configured address as it was.
    EXPECT_EQ(BTAddr, (std::array<std::uint8_t, 7>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0}));
    // Already open and answering: only a check.
    ASSERT_EQ(cmd("set model 0").substr(0, 2), "ok");
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(opener->deviceType, 9);
    EXPECT_EQ(host.status, "Vistu3 MED/ERGO ONLINE (#12345)");
    EXPECT_EQ(cmd("received"), "ok AT.ST");

    // The recorder stops answering status; checkLink gives up after about 2 s and marks the link
    // down in both the link and the opener.
    ASSERT_EQ(cmd("silence AT.ST"), "ok");
    QElapsedTimer t;
    t.start();
    opener->checkLink();
    EXPECT_TRUE(sirmon::testtiming::lasted(t.elapsed(), 2000));
    EXPECT_EQ(link->recorderStatus.connected, 0);
    EXPECT_FALSE(link->linkUp);
    EXPECT_FALSE(opener->btLinkUp);
    // The simulator sees end of file within 2 s, so the link really was closed.
    EXPECT_EQ(cmd("wait eof 2000"), "ok eof");
    opener->showDeviceStatus();
    EXPECT_EQ(host.status, "Vistu offline (#12345)");
    // With the recorder refusing and a 300 ms open wait, testConnection cannot reopen and shows
    // RecorderConnectionLost.
    ASSERT_EQ(cmd("refuse"), "ok");
    ComW4C = 300;
    opener->testConnection();
    EXPECT_TRUE(dialogs.any(MessageTable[MessageId::RecorderConnectionLost]));
}

TEST_F(DownloadTest, PowerOffAndStatus)
{
    // The recorder's state shows as the last number of sttusz2Text.
    ASSERT_EQ(cmd("set state 7").substr(0, 2), "ok");
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(ops->sttusz2Text(), "0102 0203 12345 7");
    // Clears the received log before the power-off.
    cmd("received");
    // The sink outlives this body: the parser may still log while the fixture
    // tears the link down.
    struct Offs {
        std::mutex m;
        int n = 0;
    };
    // Shared ownership keeps the counter alive in the lambda after the body returns; the mutex
    // guards against the parser's thread.
    auto offs = std::make_shared<Offs>();
    link->setLogSink([offs](int, const QString &t) {
        std::lock_guard<std::mutex> lock(offs->m);
        offs->n += t == "Send AT.OFF";
    });
    ops->powerOffDevice();
    {
        std::lock_guard<std::mutex> lock(offs->m);
        // The log shows three sends of AT.OFF, while the simulator below receives only one.
        EXPECT_EQ(offs->n, 3);
    }
    // The simulator reads on its own schedule: gather what it received until
    // the power-off line is there.
    std::string got;
    // At most 100 rounds of 20 ms, about 2 s.
    for (int i = 0; i < 100 && got.find("AT.OFF") == std::string::npos; ++i) {
        got += cmd("received");
        if (got.find("AT.OFF") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.substr(got.size() - 6), "AT.OFF");   // one AT.OFF reaches it, no status query
    // No status query followed the power-off.
    EXPECT_EQ(got.find("AT.ST"), std::string::npos);
    EXPECT_FALSE(link->linkUp);
    EXPECT_EQ(host.status, "Vistu offline (#12345)");
}

// Choosing a recorder among the devices seen (the fake system search).
TEST_F(DownloadTest, Search)
{
    // Each case gives the devices the inquiry returns, the preferred name, and the address
    // selectBluetoothDevice must return.
    struct Case {
        const char *name;
        std::vector<BtDeviceInfo> seen;
        QString preferred;
        std::uint64_t expect;
    };
    const std::uint64_t a1 = 0x010000000001, a2 = 0x020000000002, a3 = 0x030000000003;
    // latest takes the highest last field (30 gives a2); preferred wins over it (a3 at 20); in
    // none neither vistu9 nor Phone is chosen, so the result is 0.
    const Case cases[] = {
        {"latest", {{"Vistu1", a1, false, false, false, 10}, {"Vistu2", a2, false, false, false, 30}, {"Vistu3", a3, false, false, false, 20}}, "", a2},
        {"preferred", {{"Vistu1", a1, false, false, false, 10}, {"Vistu2", a2, false, false, false, 30}, {"Vistu3", a3, false, false, false, 20}}, "Vistu3", a3},
        {"none", {{"vistu9", a1, false, false, false, 10}, {"Phone", a2, false, false, false, 30}}, "", 0},
    };
    // BTMode 1 takes the inquiry route; PickerChoiceIsTheUsersOwn uses 0 for the picker.
    BTMode = 1;
    static std::vector<QString> lines;   // outlives the body: see PowerOffAndStatus
    lines.clear();
    // The lambda captures nothing and writes to the static vector, which outlives the test body.
    opener->setLogSink([](int, const QString &t) { lines.push_back(t); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bt.seen = c.seen;
        PreferredVistu = c.preferred;
        EXPECT_EQ(opener->selectBluetoothDevice(), c.expect);
    }
    // The last case's zero result is logged as sixteen hex digits.
    EXPECT_EQ(lines.back(), "selectbtwin8 returns0000000000000000");

    // A configured recorder that is off is not replaced without asking.
    ASSERT_EQ(cmd("refuse"), "ok");
    // A second simulated recorder at a1's address, reached through a socket named after that
    // address.
    linktest::Recsim other("unix:" + dir.path() + "/01:00:00:00:00:01.sock");
    bt.seen = {{"Vistu1", a1, false, false, false, 10}};
    BTAutoSearch = true;
    ComW4C = 300;
    // Auto-search finds Vistu1 while the configured recorder refuses; answering No keeps the
    // configured address and connects nowhere.
    dialogs.answer = DialogResult::No;
    opener->btAddressConfigured = false;
    EXPECT_NE(opener->openLink(false), 0);
    // The stats reply starts with "ok ", so accepts=0 at offset 3 means the second recorder was
    // never connected.
    EXPECT_EQ(other.cmd("stats").find("accepts=0"), 3u);
    EXPECT_EQ(BTAddr[0], 0x11);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Másik Vistu található: Vistu1 (01:00:00:00:00:01). Ezt használja a beállított 66:55:44:33:22:11 helyett?");
    // Answering Yes opens the found recorder and copies a1 into BTAddr, lowest byte first.
    dialogs.answer = DialogResult::Yes;
    opener->btAddressConfigured = false;
    EXPECT_EQ(opener->openLink(false), 0);
    EXPECT_EQ(BTAddr[0], 0x01);
    EXPECT_EQ(BTAddr[5], 0x01);
}

TEST_F(DownloadTest, ParameterFileCountsTheStoredRecording)
{
    // FelvetelDB starts at 3, so the new recording becomes entry 4.
    const QString path = dir.path().c_str() + QStringLiteral("/param.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFelvetelDB=3\r\n[Paciens1]\r\nTAJ=123456789\r\n");
    }
    host.paramFile = path;
    ops->downloadRecordings();
    ASSERT_EQ(ecgRows(), 2);
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(u"Main", u"FelvetelDB", 0), 4);
    // The key is Felvetel plus the new count, in section Paciens1, with the stamp in dotted form;
    // TAJ is kept.
    EXPECT_EQ(ini.readString(u"Paciens1", u"Felvetel4", QString()), "2011.04.05.14:31:15");
    EXPECT_EQ(ini.readString(u"Paciens1", u"TAJ", QString()), "123456789");
    // Nothing new: the file stays as it is.
    ops->downloadRecordings();
    EXPECT_EQ(IniFile(path).readInteger(u"Main", u"FelvetelDB", 0), 4);
}

// Open waits with a refusing recorder, the callback ending a wait, and a
// connection that drops with a command still pending.
TEST_F(DownloadTest, OpenWaitsAndDrops)
{
    // The longer wait after a failed open is longer than the first could
    // last on a busy machine.
    ComW4C = 300;
    // ComW4C2 makes the second wait 300 plus 1800, 2100 ms.
    ComW4C2 = 1800;
    BTAutoSearch = false;
    ASSERT_EQ(cmd("refuse"), "ok");
    // The 100 ms before each open are a plain sleep, outside the wait.
    for (int expected : {300, 2100}) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(opener->openLink(false), 1);
        EXPECT_TRUE(sirmon::testtiming::lasted(t.elapsed() - 100, expected));
        EXPECT_TRUE(opener->btOpenFailed);
    }
    ASSERT_EQ(cmd("listen"), "ok");
    // A listening recorder with a 3 s wait: the open has to return within 2.5 s, ended by the
    // callback.
    ComW4C = 3000;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(opener->openLink(false), 0);
    EXPECT_LT(t.elapsed(), 2500);   // the callback ended the wait
    EXPECT_FALSE(opener->btOpenFailed);
    ASSERT_TRUE(opener->connectDevice());

    // The recorder drops the connection while a command waits for its answer.
    ASSERT_EQ(cmd("silence AT.DIR"), "ok");
    // The directory command waits for an answer that the silence withholds, and then the recorder
    // closes.
    link->sendCommandByIndex(CmdDir, true);
    ASSERT_TRUE(until([this] { return cmd("received").find("AT.DIR") != std::string::npos; }));
    ASSERT_EQ(cmd("close"), "ok");
    ASSERT_TRUE(until([] { return btIsOpened() == 1; }));
    const int states = host.linkStates;
    ASSERT_TRUE(opener->connectDevice());
    // Reconnecting posts a link state, sends only a status query, and leaves no command pending
    // from before the drop.
    EXPECT_GT(host.linkStates, states);
    EXPECT_EQ(cmd("received"), "ok AT.ST");
    EXPECT_EQ(link->pendingCommands.count(), 0);
}

TEST_F(DownloadTest, PickerChoiceIsTheUsersOwn)
{
    // The configured recorder refuses, so only the picked address a1 can open.
    ASSERT_EQ(cmd("refuse"), "ok");
    linktest::Recsim other("unix:" + dir.path() + "/01:00:00:00:00:01.sock");
    // BTMode 0 uses the system picker: no prompt and no inquiry follow.
    BTMode = 0;
    BTAutoSearch = true;
    ComW4C = 300;
    bt.picked = 0x010000000001;
    opener->btAddressConfigured = false;
    EXPECT_EQ(opener->openLink(false), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(BTAddr[0], 0x01);
    EXPECT_EQ(bt.inquiries, 0);
    // Cancelled picker: nothing opened, the address kept.
    ASSERT_EQ(other.cmd("refuse"), "ok");
    // Closes the link and waits, so the next open starts from closed.
    btClose();
    ASSERT_TRUE(until([] { return btIsOpened() == 1; }));
    bt.picked = 0;
    opener->btAddressConfigured = false;
    // The picker returns 0: the open fails with 1 and BTAddr keeps a1.
    EXPECT_EQ(opener->openLink(false), 1);
    EXPECT_EQ(BTAddr[0], 0x01);
}

TEST_F(DownloadTest, ReceiveRecordingJustMade)
{
    const QString data = dir.path().c_str() + QStringLiteral("/data");
    // Points the user's data folder at the temp dir, so the debug dump lands there.
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    DebugMode = true;
    ASSERT_TRUE(opener->connectDevice());
    cmd("received");
    ASSERT_EQ(cmd("rec last 40"), "ok");
    // Streaming flags set to 1 must be clear during the wait and restored afterwards.
    RecorderState &s = link->recorderStatus;
    s.streaming = 1;
    s.exerciseStreaming = 1;
    bool flagsClearWhileWaiting = true;
    // Sampled on each small-progress update; one set flag makes it false for good.
    host.onSmallProgress = [&] { flagsClearWhileWaiting = flagsClearWhileWaiting && !s.streaming && !s.exerciseStreaming; };
    ASSERT_TRUE(ops->receiveRecording());
    EXPECT_EQ(cmd("received"), "ok AT.GET");
    EXPECT_TRUE(flagsClearWhileWaiting);
    EXPECT_EQ(s.streaming, 1);
    EXPECT_EQ(s.exerciseStreaming, 1);
    // 12288 bytes, the first being the 40 from rec last.
    EXPECT_EQ(ops->recordingLength, 12288);
    EXPECT_EQ(ops->recordingBuffer[0], 0x40);
    EXPECT_EQ(host.smallShown, 1);
    EXPECT_EQ(host.smallClosed, 1);
    // The debug dump: only in the user's private folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/debug";
    ASSERT_TRUE(folder.startsWith(data));
    QFile dump(folder + "/ekg.dmp");
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.size(), 12288);
    // The dump has no group or other read or write bits, and the folder no group read and no other
    // read or execute.
    EXPECT_EQ(dump.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), 0);

    // Cut off: no recording, and the link is closed.
    s.streaming = 0;
    s.exerciseStreaming = 0;
    // drop-after 4000 cuts the transfer short; receiveRecording returns false with the (len)
    // message and closes the link.
    ASSERT_EQ(cmd("drop-after 4000"), "ok");
    EXPECT_FALSE(ops->receiveRecording());
    EXPECT_TRUE(dialogs.any(MessageTable[MessageId::ConnectionError] + "!!! (len)"));
    EXPECT_FALSE(link->linkUp);
    // The small progress is closed again on failure.
    EXPECT_EQ(host.smallClosed, 2);
    DebugMode = false;
}
