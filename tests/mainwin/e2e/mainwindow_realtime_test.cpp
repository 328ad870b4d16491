// The main window's real-time measurement end to end: its button, the
// real-time window run modally against the simulated recorder, the raw
// recording stored in a real embedded database, the analysed recording
// received and opened in the viewer; and what a fallen link leaves.
#include "archive/archivefile.h"
#include "core/dialogs.h"
#include "tests/support/programdir.h"
#include "core/database.h"
#include "core/gdtrequest.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "core/ui/printerprovider.h"
#include "link/kelvo.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/servermeasurementdialog.h"
#include "recorder/bluetoothapi.h"
#include "recorder/legacyuserstate.h"
#include "recorder/rawrecording.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/link/linkfixture.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/support/gdtstrict.h"
#include "tests/support/pdftools.h"
#include "tests/support/phppeer.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "viewer/ui/viewerwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>

using namespace sirmon;

namespace {

class FakeBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

class RealtimeMainWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    LegacyUserState users;
    int listed = 0;
    // The window's own fields and recording list, as the program shows them.
    bool realPatientPanel = false;
    // Where the next posted archive is copied before it goes.
    QString keepUploadAs;
    int loadPatientList(int) override { return 0; }
    void showSelectedPatient() override
    {
        ++listed;
        if (realPatientPanel)
            MainWindow::showSelectedPatient();
    }
    LegacyUserState currentLegacyUserState() const override { return users; }
    QString postFileToServer(const QString &fileName) override
    {
        if (!keepUploadAs.isEmpty())
            QFile::copy(fileName, keepUploadAs);
        return MainWindow::postFileToServer(fileName);
    }
};

class MainWindowRealtime : public ::testing::Test, protected mainwintest::RecsimProgram {
protected:
    void SetUp() override
    {
        start(QStringLiteral("mainformrealtime"), "NewFW=1\r\nKidLen=0\r\nType=1\r\n");
        ASSERT_FALSE(HasFatalFailure());
        makeForm({});
        {
            WriteScope w(*appDatabase);
            w.execSql(QStringLiteral("insert into patient (code, name, keresztnev) values (7, ?, ?)"),
                      {QStringLiteral("Árvíztűrő"), QStringLiteral("Tükörfúró")});
            w.commit();
        }
        selectPatient();
        ASSERT_EQ(cmd("set model 131").substr(0, 3), "ok ");
        ASSERT_EQ(cmd("newfw on"), "ok");
        ASSERT_EQ(cmd("wave ecg"), "ok");
        ASSERT_EQ(cmd("timescale 4"), "ok");
        ASSERT_EQ(cmd("collect 8200"), "ok");
        ASSERT_EQ(cmd("analysis 500"), "ok");
        ASSERT_EQ(cmd("rec last 41"), "ok");
    }
    // The main window; `arguments` as on the command line.
    void makeForm(const QStringList &arguments)
    {
        form.reset();
        form = std::make_unique<RealtimeMainWindow>(arguments);
        ASSERT_TRUE(form->databaseOpened());
        form->device().setBluetoothApi(&bt);
        form->clockSeam = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
        form->users.user1Mode = 3;
        form->users.user2Mode = 255;
        // The server lookup left with its start button, the patient in the
        // fields as the test put them.
        form->sharing().seams.runServerLookup = [](ServerMeasurementDialog &) { return int(DialogResult::Ok); };
    }
    void selectPatient()
    {
        form->patientCodeEdit->setText(QStringLiteral("7"));
        form->nameEdit->setText(QStringLiteral("Árvíztűrő "));
        form->firstNameEdit->setText(QStringLiteral(" Tükörfúró"));
        auto *item = new QListWidgetItem(QStringLiteral("Árvíztűrő Tükörfúró"), form->patientList);
        item->setData(Qt::UserRole, 7);
        form->patientList->setCurrentItem(item);
    }
    void TearDown() override
    {
        for (ViewerWindow *v : viewers())
            delete v;
        form.reset();
        stop();
    }
    std::string cmd(const std::string &line) { return rec->cmd(line); }
    QList<ViewerWindow *> viewers() const { return form->findChildren<ViewerWindow *>(); }
    bool said(const QString &text) const
    {
        for (const auto &r : shown)
            if (r.text == text)
                return true;
        return false;
    }
    int rows() { return appDatabase->queryValue(QStringLiteral("select count(*) from ecg")).toInt(); }
    // Runs the measurement from `button` (the real-time button when none), as
    // a click; `drive` acts in the real-time window while it is shown modally.
    void run(const std::function<void(RealtimeWindow &)> &drive, QToolButton *button = nullptr)
    {
        // Polled, not waited for: the button's own waits on the recorder
        // run first, and the window's modal loop is the one to act in.
        auto *poll = new QTimer(form.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, form.get(), [this, poll, drive] {
            RealtimeWindow *w = form->realtime().window();
            if (!w || !w->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            w->setGaugeInterval(100);
            drive(*w);
            if (w->isVisible() && ::testing::Test::HasFailure()) {
                w->recordingSaved = true;
                w->done(QDialog::Rejected);
            }
        });
        poll->start();
        if (!button)
            button = form->realtimeButton;
        button->setEnabled(true);
        button->click();
    }
    // A plain run held until review offers the save, then stopped.
    static void runUntilReview(RealtimeWindow &w)
    {
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().processedCount() > 7600; }, 60000));
        w.stopButton->click();
        ASSERT_TRUE(pumpUntil([&] { return !w.saveRawButton->isHidden(); }, 5000));
    }
    // A plain run stored raw from review, then the window left; `saved` as
    // the window said.
    static void saveRawAndLeave(RealtimeWindow &w, bool &saved)
    {
        runUntilReview(w);
        w.saveRawButton->click();
        saved = w.recordingSaved;
        w.exitButton->click();
    }
    // The recorder's counter wave raises lead I by one a packet from the
    // stream's start: stored frame k must carry the value of the packet it
    // stands for, the last one the recorder's own count, the other leads 0.
    static void expectCounterFrames(const RawRecording &raw, std::int64_t lastSent)
    {
        const auto n = std::int64_t(raw.frames.size());
        ASSERT_GT(n, 1);
        std::int64_t wrong = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            const RawFrame &f = raw.frames[size_t(k)];
            bool ok = f.w[1] == lastSent - (n - 1) + k;
            for (int lead = 2; lead < 9; ++lead)
                ok = ok && f.w[lead] == 0;
            wrong += !ok;
        }
        EXPECT_EQ(wrong, 0) << "first " << raw.frames.front().w[1] << ", last " << raw.frames.back().w[1]
                            << ", sent " << lastSent;
    }
    std::int64_t streamed()
    {
        const std::string r = cmd("streamed");
        return r.rfind("ok ", 0) == 0 ? std::stoll(r.substr(3)) : -1;
    }
    static void startRun(RealtimeWindow &w)
    {
        w.startButton->click();
        ASSERT_FALSE(w.startButton->isEnabled()) << "connect failed";
        ASSERT_TRUE(pumpUntil([] { return recorderLink().recorderStatus.streaming != 0; }, 5000));
    }

    FakeBluetooth bt;
    std::unique_ptr<RealtimeMainWindow> form;
};

} // namespace

TEST_F(MainWindowRealtime, RawCollectionIsStoredAndTheAnalysedRecordingOpens)
{
    ASSERT_EQ(cmd("wave counter"), "ok");
    QString caption;
    run([&](RealtimeWindow &w) {
        caption = w.windowTitle();
        EXPECT_FALSE(w.collectionLengthButton->isHidden());
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
        w.rawCollectionButton->click();
        // The rest is the recorder's: collection, end mark, analysis, OK.
    });
    EXPECT_EQ(caption, QStringLiteral("Realtime EKG (PC): Árvíztűrő Tükörfúró"));
    EXPECT_FALSE(said(MessageTable[MessageId::RecorderNotEmptyContinue]));
    const QString received = QString::fromStdString(cmd("received"));
    EXPECT_TRUE(received.contains("AT.MON2")) << received.toStdString();
    EXPECT_TRUE(received.contains("AT.GET")) << received.toStdString();

    // One row: the raw collection, kind 31, linked for the analysed recording.
    ASSERT_EQ(rows(), 1);
    QSqlQuery q = appDatabase->openSql(QStringLiteral("select code, ekgtype, ekg, patientcode from ecg"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toInt(), 31);
    EXPECT_EQ(q.value(3).toInt(), 7);
    EXPECT_EQ(form->m_linkedRawCode, q.value(0).toInt());
    RawRecording raw;
    QString err;
    ASSERT_TRUE(parseRawRecording(q.value(2).toByteArray(), &raw, &err));
    q.finish();
    // Exactly the recorder's 8200 collection packets (the ring's length),
    // the last one carrying the end mark.
    ASSERT_EQ(raw.frames.size(), 8200u);
    expectCounterFrames(raw, streamed());
    EXPECT_EQ(raw.frames.back().w[0], 0x83);
    EXPECT_TRUE(std::all_of(raw.frames.begin() + 1, raw.frames.end() - 1,
                            [](const RawFrame &f) { return f.w[0] == 0x81; }));
    EXPECT_GE(form->listed, 1);

    const auto open = viewers();
    ASSERT_EQ(open.size(), 1);
    ViewerWindow &v = *open.first();
    EXPECT_TRUE(v.windowTitle().startsWith(QStringLiteral("Offline ECG info: Árvíztűrő Tükörfúró (")))
        << v.windowTitle().toStdString();
    // Slot 1 holds the recorder's 16,384-byte block, nothing after it.
    const auto &sent = form->deviceOperations().recordingBuffer;
    const auto &slot = v.model().slotBlobs[1];
    ASSERT_GE(slot.size(), 16385u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 16384, slot.begin()));
    EXPECT_EQ(sent[0], 0x41);
    EXPECT_TRUE(std::all_of(slot.begin() + 16384, slot.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(v.pcFlags[1], 1);
    EXPECT_TRUE(v.notStored);
    EXPECT_EQ(v.storeButton->text(), "PC");
    EXPECT_FALSE(v.referenceButton->isEnabled());
    EXPECT_TRUE(v.pageVisible(ViewerPage::Raw));
    EXPECT_TRUE(v.pageVisible(ViewerPage::ThreeD));
    EXPECT_EQ(v.patientCode, 7);
    // Outside GDT and parameter-file runs the measurement buttons stay off.
    EXPECT_FALSE(form->realtimeButton->isEnabled());
    EXPECT_FALSE(form->stressTestButton->isEnabled());
}

// The received recording stored from its viewer through the main window:
// the viewer's own copy, although a later transfer refilled the recorder's
// buffer, linked to the run's raw recording; then the recorder switched off.
TEST_F(MainWindowRealtime, StoringTheReceivedRecordingSwitchesTheRecorderOff)
{
    ASSERT_EQ(cmd("wave counter"), "ok");
    form->anamnesisEdit->setPlainText(QStringLiteral("Mellkasi fájdalom"));
    run([&](RealtimeWindow &w) {
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
        w.rawCollectionButton->click();
    });
    ASSERT_EQ(rows(), 1);
    const qint32 raw = appDatabase->queryValue(QStringLiteral("select code from ecg")).toInt();
    ASSERT_EQ(form->m_linkedRawCode, raw);
    const auto open = viewers();
    ASSERT_EQ(open.size(), 1);
    ViewerWindow &v = *open.first();
    auto &buffer = form->deviceOperations().recordingBuffer;
    const QByteArray received(reinterpret_cast<const char *>(buffer.data()), 16384);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t(0x5A));
    cmd("received");   // the transcript so far
    AutoPowerOff = true;
    shown.clear();
    v.storeButton->click();
    AutoPowerOff = false;

    ASSERT_EQ(rows(), 2);
    QSqlQuery q = appDatabase->openSql(
        QStringLiteral("select code, ekg, ekgtype, patientcode, kutyuid, pc from ecg where code<>?"), {raw});
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toByteArray(), received);
    EXPECT_EQ(q.value(2).toInt(), 20);   // flags 0x41: twelve leads with the raw strips, 16,384 bytes
    EXPECT_EQ(q.value(3).toInt(), 7);
    EXPECT_EQ(q.value(4).toInt(), raw);
    EXPECT_EQ(q.value(5).toString().trimmed(), "T");
    EXPECT_EQ(v.ecgCodes[1], q.value(0).toInt());
    EXPECT_EQ(form->m_viewedEcgCode, q.value(0).toInt());
    q.finish();
    EXPECT_TRUE(said(MessageTable[MessageId::RecordingStored]));
    EXPECT_TRUE(v.storeButton->isHidden());

    // The first printout is the one F3 gives of the stored row: the patient's
    // anamnesis, and the date stored rather than the collection's.
    // Each print job to its own file: the linked raw recording may follow the report.
    int jobs = 0;
    PrinterProvider::testPrinter = [&](int) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(root + QStringLiteral("/job%1.pdf").arg(++jobs));
        return p;
    };
    shown.clear();
    ASSERT_TRUE(v.printButton->isEnabled());
    v.printButton->click();
    PrinterProvider::testPrinter = nullptr;
    EXPECT_TRUE(shown.empty());
    ASSERT_GE(jobs, 1);
    const QString pdf = root + QStringLiteral("/job1.pdf");
    const QString printed = testenv::pdfText(pdf);
    {
        QSqlQuery stored = appDatabase->openSql(QStringLiteral("select ekgdate from ecg where code=?"), {v.ecgCodes[1]});
        ASSERT_TRUE(stored.isValid());
        EXPECT_EQ(stored.value(0).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    }
    for (const char *needle : {"Anamnézis : Mellkasi fájdalom", "EKGdátum:", "2024-05-06 07:08:09"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(needle))) << needle << "\n" << printed.toStdString();
    EXPECT_TRUE(v.windowTitle().endsWith(QStringLiteral("(2024-05-06 07:08:09)"))) << v.windowTitle().toStdString();
    std::string got;
    for (int i = 0; i < 100 && got.find("AT.OFF") == std::string::npos; ++i) {
        got += cmd("received");
        pumpFor(20);
    }
    EXPECT_NE(got.find("AT.OFF"), std::string::npos) << got;
}

TEST_F(MainWindowRealtime, LinkDropMidRunKeepsWhatArrived)
{
    // Plain run of up to a minute; the recorder falls silent after 9003
    // packets and four bytes of the next, then the link closes.
    form->users.user1Mode = 255;
    ASSERT_EQ(cmd("wave counter"), "ok");
    ASSERT_EQ(cmd("limit 9003"), "ok");
    int rawCount = -1, held = -1;
    bool savedFlag = true, review = false, startEnabled = false;
    QString status;
    KidLen = 1;
    run([&](RealtimeWindow &w) {
        startRun(w);
        RecorderLink &link = recorderLink();
        ASSERT_TRUE(pumpUntil([&] { return realtimeSignalPath().rawCount() + link.inputRing.count / 9 >= 9003; },
                              30000));
        ASSERT_EQ(cmd("send 80 81 80 80"), "ok 4");
        ASSERT_EQ(cmd("close"), "ok");
        ASSERT_TRUE(pumpUntil([&] { return !w.stopButton->isEnabled(); }, 10000)) << "the drop was not noticed";
        rawCount = realtimeSignalPath().rawCount();
        held = link.inputRing.count;
        savedFlag = w.recordingSaved;
        status = w.statusText();
        startEnabled = w.startButton->isEnabled();
        review = w.reviewMode;
        // Leaving unsaved asks; then the save stores what arrived.
        answer = DialogResult::No;
        w.exitButton->click();
        answer = DialogResult::Ok;
        ASSERT_TRUE(w.isVisible());
        ASSERT_TRUE(w.saveRawRecording());
        w.exitButton->click();
    });
    EXPECT_EQ(RecordLength, 30000);
    EXPECT_EQ(rawCount, 9003);   // also the last three, that make no block of five
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(savedFlag);
    EXPECT_TRUE(review);
    EXPECT_TRUE(startEnabled);
    EXPECT_EQ(status, MessageTable[MessageId::ConnectionError]);
    EXPECT_TRUE(said(QStringLiteral("ECG ") + MessageTable[MessageId::NotStoredReallyExit]));
    QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg, ekgtype from ecg"));
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(blob.size(), 9004 * 36);
    EXPECT_EQ(q.value(1).toInt(), 30);
    q.finish();
    RawRecording raw;
    QString err;
    ASSERT_TRUE(parseRawRecording(blob, &raw, &err));
    // What arrived, nothing of the half packet after it.
    ASSERT_EQ(streamed(), 9003);
    expectCounterFrames(raw, 9003);
    EXPECT_EQ(std::memcmp(&raw.filler, &raw.frames[9002], sizeof(RawFrame)), 0);
    EXPECT_TRUE(viewers().isEmpty());
    EXPECT_EQ(form->m_linkedRawCode, -1);
    EXPECT_EQ(QString::fromStdString(cmd("received")).count("AT.GET"), 0);
}

TEST_F(MainWindowRealtime, StopStoresEveryFrameUpToTheRecordersStopMark)
{
    ASSERT_EQ(cmd("wave counter"), "ok");
    KidLen = 1;
    bool saved = false;
    run([&](RealtimeWindow &w) {
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() > 7600; }, 60000));
        w.stopButton->click();
        // The recorder answers the stop with one last packet, the stop mark.
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().recordingNormalized(); }, 5000));
        saved = w.saveRawRecording();
        w.exitButton->click();
    });
    ASSERT_TRUE(saved);
    QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg from ecg"));
    ASSERT_TRUE(q.isValid());
    RawRecording raw;
    QString err;
    ASSERT_TRUE(parseRawRecording(q.value(0).toByteArray(), &raw, &err));
    q.finish();
    const std::int64_t sent = streamed();
    EXPECT_EQ(std::int64_t(raw.frames.size()), sent);
    expectCounterFrames(raw, sent);
    EXPECT_EQ(raw.frames.back().w[0], 0x82);
}

TEST_F(MainWindowRealtime, LinkDropDuringTheAnalysedRecordingsTransfer)
{
    ASSERT_EQ(cmd("drop-after 1000"), "ok");
    run([&](RealtimeWindow &w) {
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
        w.rawCollectionButton->click();
    });
    EXPECT_TRUE(said(MessageTable[MessageId::ConnectionError] + QStringLiteral("!!! (len)")));
    EXPECT_TRUE(viewers().isEmpty());
    // The raw collection stays stored; nothing links to it any more.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select ekgtype from ecg")), "31");
    EXPECT_EQ(form->m_linkedRawCode, -1);
}

TEST_F(MainWindowRealtime, CancelInAGdtRunLeavesTheButtonsUsable)
{
    form->m_gdtMode = true;
    form->gdtTimer->start();
    run([&](RealtimeWindow &w) { w.exitButton->click(); });
    EXPECT_TRUE(QString::fromStdString(cmd("received")).count("AT.GET") == 0);
    EXPECT_TRUE(viewers().isEmpty());
    EXPECT_TRUE(form->realtimeButton->isEnabled());
    EXPECT_TRUE(form->stressTestButton->isEnabled());
    // The window's exit runs the GDT timer again.
    EXPECT_TRUE(form->gdtTimer->isActive());

    // Outside a GDT run nothing came of it either: the buttons follow the
    // patient selected.
    form->m_gdtMode = false;
    run([&](RealtimeWindow &w) { w.exitButton->click(); });
    EXPECT_TRUE(form->realtimeButton->isEnabled());
    EXPECT_TRUE(form->stressTestButton->isEnabled());
}

namespace {

QByteArray gdtLine(const char *id, const QByteArray &content)
{
    return QByteArray::number(3 + 4 + content.size() + 2).rightJustified(3, '0') + id + content + "\r\n";
}

} // namespace

TEST_F(MainWindowRealtime, RawSaveAnswersTheGdtRequestByItsMode)
{
    form->users.user1Mode = 255;
    const QString exchange = root + QStringLiteral("/gdt");
    QDir().mkpath(exchange);
    const QString answerFile = exchange + QStringLiteral("/edvvst.gdt");
    const auto answerBytes = [&] {
        QFile f(answerFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    form->m_gdtMode = true;
    form->m_gdtPatientId = QStringLiteral("4711");
    form->m_gdtAnswerFile = answerFile;

    // Saves in a plain run stopped in review; what the save leaves is handed
    // back for each case.
    struct Outcome { bool stored = false, saved = false; };
    const auto measureAndSave = [&](int answerTo147) {
        Outcome out;
        shown.clear();
        const int before = rows();
        run([&](RealtimeWindow &w) {
            runUntilReview(w);
            answer = answerTo147;
            out.stored = w.saveRawRecording();
            answer = DialogResult::Ok;
            out.saved = w.recordingSaved;
            w.exitButton->click();
        });
        form->gdtTimer->stop();
        EXPECT_EQ(rows(), before + 1);
        return out;
    };
    const QByteArray block = "0148402EKG00\r\n017620006052024\r\n0156201070809\r\n0276227RAW ECG from VISTU\r\n";

    // Asked and refused: the row is stored, no answer is begun.
    form->m_gdtAnswerMode = 1;
    Outcome o = measureAndSave(DialogResult::No);
    EXPECT_TRUE(o.stored && o.saved);
    EXPECT_TRUE(said(MessageTable[MessageId::GdtWriteAnswer]));
    EXPECT_FALSE(QFile::exists(answerFile));
    EXPECT_FALSE(form->m_gdtAnswerStarted);

    // Never answered: not asked either.
    form->m_gdtAnswerMode = 3;
    o = measureAndSave(DialogResult::Yes);
    EXPECT_TRUE(o.stored && o.saved);
    EXPECT_FALSE(said(MessageTable[MessageId::GdtWriteAnswer]));
    EXPECT_FALSE(QFile::exists(answerFile));

    // Always answered: the answer is begun, then the block at the clock's time.
    form->m_gdtAnswerMode = 0;
    o = measureAndSave(DialogResult::Ok);
    EXPECT_TRUE(o.stored && o.saved);
    const QByteArray bytes = answerBytes();
    EXPECT_TRUE(testenv::strictGdt(bytes));
    ASSERT_TRUE(bytes.endsWith(block)) << bytes.toStdString();
    const QByteArray start = gdtLine("8000", "6310")
                             + gdtLine("8100", QByteArray::number(bytes.size()).rightJustified(5, '0'))
                             + gdtLine("9218", "02.10") + gdtLine("3000", "4711")
                             + gdtLine("3101", toOem(form->nameEdit->text()))
                             + gdtLine("3102", toOem(form->firstNameEdit->text()));
    EXPECT_EQ(bytes, start + block);
    EXPECT_TRUE(form->m_gdtAnswerStarted);

    // An answer too full for the block: the row and the saved state stay,
    // the failure is told and the answer is left as it was.
    while (99999 - answerBytes().size() >= 80) {
        const qsizetype room = 99999 - answerBytes().size();
        const QString text(std::min<qsizetype>(900, room - 9 - 30), QLatin1Char('x'));
        ASSERT_TRUE(form->appendGdtAnswerBlock({{QStringLiteral("6220"), text}}, true));
    }
    const QByteArray full = answerBytes();
    o = measureAndSave(DialogResult::Ok);
    EXPECT_TRUE(o.stored && o.saved);
    EXPECT_TRUE(said(MessageTable[MessageId::GdtAnswerWriteFailed]));
    EXPECT_EQ(answerBytes(), full);
    EXPECT_TRUE(testenv::strictGdt(full));
}

TEST_F(MainWindowRealtime, JokerHidesTheCollectionButtons)
{
    Joker = true;
    bool sixteenHidden = false, jokerHidden = false;
    run([&](RealtimeWindow &w) {
        sixteenHidden = w.rawCollectionButton->isHidden();
        jokerHidden = w.jokerCollectionButton->isHidden();
        w.exitButton->click();
    });
    EXPECT_TRUE(sixteenHidden);
    EXPECT_TRUE(jokerHidden);
}

// With no patient at all, the recorder's analysis opens in a viewer of
// nobody ("??????"), not stored; a raw collection, whose raw recording would
// be stored before, stores nothing for nobody: refused aloud, the run stays in
// the window and the analysis is not taken.
TEST_F(MainWindowRealtime, ServerMeasurementWithoutPatientsOpensAnAnonymousViewer)
{
    form->patientList->clear();
    form->patientCodeEdit->clear();
    form->nameEdit->clear();
    form->firstNameEdit->clear();
    DoctorName = QStringLiteral("Dr. Teszt");
    struct Case { const char *what; bool raw; };
    for (const Case &c : {Case{"collection", false}, Case{"raw collection", true}}) {
        SCOPED_TRACE(c.what);
        for (ViewerWindow *v : viewers())
            delete v;
        shown.clear();
        const int before = rows();
        bool upload = false, kept = false;
        run(
            [&](RealtimeWindow &w) {
                upload = w.uploadToServer;
                startRun(w);
                ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
                (c.raw ? w.rawCollectionButton : w.collectionButton)->click();
                if (!c.raw)
                    return;
                ASSERT_TRUE(pumpUntil([&] { return said(MessageTable[MessageId::NoPatientSelected]); }, 60000));
                kept = w.isVisible() && !w.saveRawButton->isHidden() && !w.recordingSaved;
                answer = DialogResult::Yes;   // leaving the run unsaved
                w.exitButton->click();
                answer = DialogResult::Ok;
            },
            form->serverMeasurementButton);
        EXPECT_TRUE(upload);
        EXPECT_EQ(rows(), before) << "nothing is stored for nobody";
        const auto open = viewers();
        if (c.raw) {
            EXPECT_TRUE(kept) << "the refused run stays for review";
            EXPECT_TRUE(open.isEmpty());
            continue;
        }
        ASSERT_EQ(open.size(), 1);
        const ViewerWindow &v = *open.first();
        EXPECT_TRUE(v.uploadAfterStore);
        EXPECT_EQ(v.patientCode, -1);
        EXPECT_EQ(v.patientName, QStringLiteral("??????"));
        EXPECT_EQ(v.windowTitle(), QStringLiteral("Offline ECG info: VISTU"));
        EXPECT_EQ(v.doctor, QStringLiteral("Dr. Teszt"));
    }
}

// The demo's recorder as tools/run-sirmon.sh sets it up: switched off after
// a stored recording (the default "Vistu kikapcsol PC-s tárolás után"), it
// comes back as a real one switched on again, and "Kapcsolat" connects it, so
// a collection, a download and another collection follow in one run.
TEST_F(MainWindowRealtime, DemoRecorderComesBackAfterEverySwitchOff)
{
    QFile script(QStringLiteral(SIRMON_SOURCE_DIR "/tools/run-sirmon.sh"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QRegularExpression powerOn(QStringLiteral("say \"(poweron after [0-9]+)\""));
    const QRegularExpressionMatch m = powerOn.match(QString::fromUtf8(script.readAll()));
    EXPECT_TRUE(m.hasMatch()) << "the demo leaves its recorder switched off";
    if (m.hasMatch())
        ASSERT_EQ(cmd(m.captured(1).toStdString()), "ok");
    ASSERT_EQ(cmd("uid 7"), "ok");
    ASSERT_EQ(cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
    const bool autoOff = AutoPowerOff;
    AutoPowerOff = true;
    const auto offline = [] { return !recorderLink().linkUp; };
    // "Kapcsolat" until the recorder answers, as a user tries again.
    const auto reconnect = [&] {
        for (int i = 0; i < 20 && !recorderLink().linkUp; ++i) {
            form->device().testConnectionAction->trigger();
            if (!recorderLink().linkUp)
                pumpFor(500);
        }
        return recorderLink().linkUp;
    };
    const auto collectAndStore = [&] {
        run([&](RealtimeWindow &w) {
            startRun(w);
            ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
            w.rawCollectionButton->click();
        });
        const auto open = viewers();
        ASSERT_EQ(open.size(), 1);
        open.first()->storeButton->click();
        delete open.first();
    };

    collectAndStore();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(rows(), 2);
    ASSERT_TRUE(pumpUntil(offline, 10000)) << "AT.OFF never switched the recorder off";
    ASSERT_TRUE(reconnect()) << "the recorder never came back";

    const int before = rows();
    form->device().downloadAction->trigger();
    EXPECT_EQ(rows(), before + 1) << "the download stored nothing";
    // The download opens what it stored; the user reads it and closes it.
    EXPECT_EQ(viewers().size(), 1) << "the downloaded recording is shown";
    for (ViewerWindow *v : viewers())
        delete v;
    if (offline())
        ASSERT_TRUE(reconnect()) << "the recorder never came back after the download";

    collectAndStore();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(rows(), before + 3);
    ASSERT_TRUE(pumpUntil(offline, 10000));
    EXPECT_TRUE(reconnect()) << "the recorder never came back the second time";
    AutoPowerOff = autoOff;
}

// A server measurement stores the raw recording and uploads the measured
// patient's archive: also when the lookup showed a patient the list does not
// (a filter hides them). A run with no patient in the fields stores nothing
// and uploads nothing: a recording of nobody would be in no list.
TEST_F(MainWindowRealtime, ServerMeasurementUploadsTheMeasuredPatient)
{
    // A server that reads the whole post before it answers: the archive of a
    // raw recording is far larger than what a socket takes before the reply.
    testenv::PhpPeer server;
    ASSERT_TRUE(server.started());
    server.answer({{200, "UPLOAD OK\n"}});
    const QString savedUrl = UploadUrl;
    UploadUrl = server.baseUrl() + QStringLiteral("/Vistu/upload.php");
    {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("insert into patient (code, name, keresztnev) values (9, 'Rejtett', 'Beteg')"));
        w.commit();
    }
    // The list shows patient 7 only.
    form->realPatientPanel = true;
    const QString kept = root + QStringLiteral("/posted.vpd");
    form->keepUploadAs = kept;

    struct Case
    {
        const char *what;
        qint32 shown;              // the patient the lookup left in the fields; 0 none
        bool stored;               // stored and uploaded
    };
    for (const Case &c : {Case{"hidden by the list", 9, true}, Case{"nobody shown", 0, false}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(kept);
        const qsizetype posts = server.requests().size();
        // As the lookup leaves a patient the list does not show: fields, no selection.
        form->patientList->clearSelection();
        form->patientList->setCurrentItem(nullptr, QItemSelectionModel::Clear);
        form->patients().clearPatientFields();
        if (c.shown > 0) {
            const std::optional<PatientRecord> record = form->patients().store().readPatient(c.shown);
            ASSERT_TRUE(record);
            form->patients().showPatientFields(*record);
        }
        shown.clear();
        const int before = rows();
        bool saved = false;
        // The refused run is left unsaved: "Yes" to leaving it.
        answer = c.stored ? DialogResult::Ok : DialogResult::Yes;
        run([&](RealtimeWindow &w) { saveRawAndLeave(w, saved); },
            form->serverMeasurementButton);
        answer = DialogResult::Ok;
        ASSERT_EQ(saved, c.stored);
        if (!c.stored) {
            // Refused aloud: nothing stored for nobody, nothing posted.
            EXPECT_TRUE(said(MessageTable[MessageId::NoPatientSelected]));
            EXPECT_EQ(rows(), before);
            EXPECT_FALSE(said(QStringLiteral("Error uploading file to server!")));
            EXPECT_EQ(server.requests().size(), posts);
            EXPECT_FALSE(QFileInfo::exists(kept));
            continue;
        }
        const qint32 stored =
            appDatabase->queryValue(QStringLiteral("select max(code) from ecg where patientcode=?"), {c.shown}).toInt();
        EXPECT_GT(stored, 0) << "the raw recording is the measured patient's";
        EXPECT_FALSE(said(QStringLiteral("Error uploading file to server!")));
        EXPECT_EQ(server.requests().size(), posts + 1);
        EXPECT_EQ(form->patientCodeEdit->text().trimmed().toInt(), c.shown) << "the fields keep the measured patient";
        EXPECT_EQ(form->nameEdit->text(), QStringLiteral("Rejtett"));
        // The archive holds the patient and the recording just stored.
        DumpFileReader reader(root);
        ASSERT_TRUE(reader.open(kept, VolumeHooks{})) << reader.failureDetail().toStdString();
        const QByteArray archive = reader.stream().readAll();
        EXPECT_TRUE(archive.contains("Rejtett")) << archive.size() << " bytes";
        const QByteArray blob =
            appDatabase->openSql(QStringLiteral("select ekg from ecg where code=?"), {stored}).value(0).toByteArray();
        ASSERT_GT(blob.size(), 7600 * 36);
        EXPECT_TRUE(archive.contains(blob.mid(36, 4096))) << "the stored recording is in the archive";
    }
    UploadUrl = savedUrl;
}

// The button the user pressed decides whether the stored run goes to the
// measurement server, whatever the buttons are called: only the server
// button's run reaches the server.
TEST_F(MainWindowRealtime, OnlyTheServerButtonsRunIsUploaded)
{
    testenv::PhpPeer server;
    ASSERT_TRUE(server.started());
    server.answer({{200, "UPLOAD OK\n"}, {200, "UPLOAD OK\n"}});
    const QString savedUrl = UploadUrl;
    UploadUrl = server.baseUrl() + QStringLiteral("/Vistu/upload.php");
    // The names a language file or a later rename may give them.
    form->realtimeButton->setObjectName(QStringLiteral("renamedRealtime"));
    form->serverMeasurementButton->setObjectName(QStringLiteral("renamedServer"));

    struct Case
    {
        const char *what;
        QToolButton *button;
        bool uploaded;
    };
    for (const Case &c : {Case{"real-time button", form->realtimeButton, false},
                          Case{"server button", form->serverMeasurementButton, true},
                          Case{"real-time button after a server run", form->realtimeButton, false}}) {
        SCOPED_TRACE(c.what);
        const qsizetype posts = server.requests().size();
        const int before = rows();
        shown.clear();
        bool saved = false;
        run([&](RealtimeWindow &w) { saveRawAndLeave(w, saved); },
            c.button);
        ASSERT_TRUE(saved);
        EXPECT_EQ(rows(), before + 1) << "the raw recording is stored either way";
        EXPECT_EQ(server.requests().size(), posts + (c.uploaded ? 1 : 0));
        EXPECT_FALSE(said(QStringLiteral("Error uploading file to server!")));
    }
    UploadUrl = savedUrl;
}

TEST_F(MainWindowRealtime, LinkDropBeforeTheCollectionsEndMark)
{
    // The recorder falls silent after 8000 of the 8200 frames, then the link
    // closes: the end mark never comes.
    ASSERT_EQ(cmd("limit 8000"), "ok");
    ASSERT_EQ(cmd("wave counter"), "ok");
    bool stuck = true, review = false, savedAfter = false, startEnabled = false;
    int rawCount = -1;
    QString status;
    run([&](RealtimeWindow &w) {
        startRun(w);
        ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000));
        w.rawCollectionButton->click();
        RecorderLink &link = recorderLink();
        ASSERT_TRUE(pumpUntil([&] { return link.collectionActive; }, 10000));
        // The frames taken before the recorder's collection began do not count.
        const auto collected = [&] {
            const SignalPath &path = realtimeSignalPath();
            int n = link.inputRing.count / 9;
            for (int i = 0; i < path.rawCount(); ++i)
                n += (path.raw(i).w[0] & 3) == 1;
            return n;
        };
        ASSERT_TRUE(pumpUntil([&] { return collected() >= 8000; }, 60000));
        ASSERT_EQ(cmd("close"), "ok");
        ASSERT_TRUE(pumpUntil([&] { return w.statusText() == MessageTable[MessageId::ConnectionError]; }, 10000)) << "the drop was not noticed";
        stuck = link.collectionActive || link.analysisRunning;
        review = w.reviewMode;
        startEnabled = w.startButton->isEnabled();
        rawCount = realtimeSignalPath().rawCount();
        ASSERT_FALSE(w.saveRawButton->isHidden());
        ASSERT_TRUE(w.saveRawRecording());
        savedAfter = w.recordingSaved;
        w.exitButton->click();
    });
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(review);
    EXPECT_TRUE(startEnabled);
    EXPECT_TRUE(savedAfter);
    // The rings were reset at the button: the frames taken before the
    // recorder's collection began precede its 8000, the ring holding at most
    // RecordLength of them all.
    EXPECT_GE(rawCount, 8000);
    EXPECT_LE(rawCount, 8200);
    ASSERT_EQ(rows(), 1);
    QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg, ekgtype from ecg"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toInt(), 31);
    RawRecording raw;
    QString err;
    ASSERT_TRUE(parseRawRecording(q.value(0).toByteArray(), &raw, &err)) << err.toStdString();
    EXPECT_EQ(int(raw.frames.size()), rawCount);
    // Statuses as received: the collection's 8000 frames last, none with the
    // end mark, every frame the one the recorder sent in its place.
    expectCounterFrames(raw, streamed());
    const auto collected = std::count_if(raw.frames.begin() + 1, raw.frames.end(),
                                         [](const RawFrame &f) { return (f.w[0] & 3) == 1; });
    const auto ended = std::count_if(raw.frames.begin() + 1, raw.frames.end(),
                                     [](const RawFrame &f) { return (f.w[0] & 3) == 3; });
    EXPECT_EQ(collected, 8000);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(std::all_of(raw.frames.end() - collected, raw.frames.end(),
                            [](const RawFrame &f) { return (f.w[0] & 3) == 1; }));
    q.finish();
    // Exit is Cancel: nothing is fetched and nothing links to the raw row.
    EXPECT_EQ(QString::fromStdString(cmd("received")).count("AT.GET"), 0);
    EXPECT_TRUE(viewers().isEmpty());
    EXPECT_EQ(form->m_linkedRawCode, -1);
}

TEST_F(MainWindowRealtime, RawSaveIsLoggedInTheParameterFile)
{
    const QString paramFile = root + QStringLiteral("/param.ini");
    {
        IniFile ini(paramFile);
        ini.writeInteger(u"Main", u"FelvetelDB", 3);
    }
    makeForm({paramFile});
    selectPatient();
    form->m_paramFileMode = true;
    form->users.user1Mode = 255;
    bool stored = false;
    run([&](RealtimeWindow &w) {
        runUntilReview(w);
        stored = w.saveRawRecording();
        w.exitButton->click();
    });
    EXPECT_TRUE(stored);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select patientcode from ecg")), "7");
    IniFile ini(paramFile);
    EXPECT_EQ(ini.readInteger(u"Main", u"FelvetelDB", 0), 4);
    EXPECT_EQ(ini.readString(u"Paciens1", u"Felvetel4", QString()), "2024.05.06.07:08:09");
    // A parameter-file run leaves the measurement buttons usable.
    EXPECT_TRUE(form->realtimeButton->isEnabled());
    EXPECT_TRUE(form->stressTestButton->isEnabled());
}
