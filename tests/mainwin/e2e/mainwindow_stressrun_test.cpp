// A whole stress test as a GDT run makes it: the practice system's request for
// a new examination, the main window's button, the editor, the stress window
// against the simulated recorder and the simulated Lode ergometer, the stop
// that stores the test and answers the request. And the demo's run: a
// collection, a stress test and a download one after another, the recorder
// switched off after each stored one and on again as the demo's script says.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindowstressstore.h"
#include "recorder/bluetoothapi.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimewindow.h"
#include "stress/stressengine.h"
#include "stress/stressrecord.h"
#include "stress/stressrecordstore.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresstestwindow.h"
#include "stress/ui/stressfeature.h"
#include "stress/ui/stressreviewwindow.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/stress/support/quietstresshost.h"
#include "tests/stress/support/restinganalysis.h"
#include "tests/support/gdtstrict.h"
#include "viewer/ui/viewerwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <QTimer>
#include <QToolButton>

using namespace sirmon;

namespace {

class FakeBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// One request line: the length counted from the bytes.
QByteArray gdtLine(const char *field, const QByteArray &content)
{
    const QByteArray body = QByteArray(field) + content;
    return QByteArray::number(body.size() + 5).rightJustified(3, '0') + body + "\r\n";
}

// A practice system's request for a new examination of patient 4711.
QByteArray newExaminationRequest()
{
    QByteArray rest;
    for (const auto &[field, content] : std::initializer_list<std::pair<const char *, QByteArray>>{
             {"8315", "EKG_VST1"}, {"8316", "PRAXIS01"}, {"9206", "2"}, {"9218", "02.10"}, {"3000", "4711"},
             {"3101", "Kiss"}, {"3102", "Anna"}, {"3103", "01021950"}, {"3110", "2"}, {"8402", "EKG00"}})
        rest += gdtLine(field, content);
    const QByteArray head = gdtLine("8000", "6302");
    const qsizetype size = head.size() + 14 + rest.size();
    return head + gdtLine("8100", QByteArray::number(size).rightJustified(5, '0')) + rest;
}

// The answer's lines as (field, content), content still in CP852.
std::vector<std::pair<QByteArray, QByteArray>> gdtLines(const QByteArray &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    for (const QByteArray &line : file.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.size() >= 7)
            out.push_back({l.mid(3, 4), l.mid(7)});
    }
    return out;
}

class MainWindowStressRun : public ::testing::Test, protected mainwintest::RecsimProgram {
protected:
    void SetUp() override
    {
        // The ergometer's line must be there when the program looks for it.
        ergoLine = testenv::freshDir(QStringLiteral("mainformstressrun-ergo")) + QStringLiteral("/ttyErgo");
        ergosim = std::make_unique<ergotest::Ergosim>(ergoLine, "--lode 1");
        ASSERT_FALSE(HasFatalFailure());
        start(QStringLiteral("mainformstressrun"),
              "[ERGO]\r\nType=0\r\nID=1\r\nDevice=" + ergoLine.toUtf8() + "\r\n");
        ASSERT_FALSE(HasFatalFailure());
        if (demoSettings)
            writeDemoSettings();
        ASSERT_FALSE(HasFatalFailure());
        form = std::make_unique<MainWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        form->device().setBluetoothApi(&bt);
        form->clockSeam = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
        exchange = root + QStringLiteral("/gdt");
        ASSERT_TRUE(QDir().mkpath(exchange));
        GDTDir = exchange;
    }
    void TearDown() override
    {
        form.reset();
        stop();
        ergosim.reset();
    }
    std::string cmd(const std::string &line) { return rec->cmd(line); }
    QByteArray answer() const
    {
        QFile f(exchange + QStringLiteral("/edvvst.gdt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The protocol as the user enters it; the test run in its window until
    // `stopAt` protocol seconds, then stopped and closed.
    void driveDialogs(int stopAt)
    {
        form->stress().seams.runModal = [this, stopAt](QDialog &d) {
            if (auto *editor = qobject_cast<ProtocolEditorDialog *>(&d)) {
                targetHr = editor->targetHrEdit->text();
                editor->nameEdit->setText(QStringLiteral("Teszt"));
                editor->startLoadEdit->setText(QStringLiteral("25"));
                editor->maxLoadEdit->setText(QStringLiteral("0"));
                editor->loadStepEdit->setText(QStringLiteral("25"));
                editor->manualStepEdit->setText(QStringLiteral("5"));
                editor->stageIntervalEdit->setText(QStringLiteral("20"));
                editor->recoveryLoadEdit->setText(QStringLiteral("25"));
                editor->recoveryIntervalEdit->setText(QStringLiteral("60"));
                editor->continuousCheck->setChecked(false);
                editor->noBpRadio->setChecked(true);
                editor->confirm();
                return editor->result();
            }
            if (qobject_cast<StressStartDialog *>(&d))
                return int(QDialog::Accepted);
            if (auto *w = qobject_cast<StressTestWindow *>(&d)) {
                runWindow(*w, stopAt);
                if (w->isVisible())
                    w->done(QDialog::Rejected);
                return w->result();
            }
            return int(QDialog::Rejected);
        };
    }
    void runWindow(StressTestWindow &w, int stopAt)
    {
        w.setTimerIntervals(100, 40);
        w.show();
        w.startEcgButton->click();
        ASSERT_FALSE(w.startEcgButton->isEnabled()) << "connect failed";
        ASSERT_TRUE(pumpUntil([] { return recorderLink().realtimeDataSeen; }, 5000));
        w.startTestButton->click();
        ASSERT_TRUE(pumpUntil([&] { return w.startProgressTimer->isActive(); }, 2000));
        ASSERT_TRUE(pumpUntil([&] { return !w.startProgressTimer->isActive(); }, 30000));
        ASSERT_EQ(w.state(), StressState::Running);
        ASSERT_TRUE(pumpUntil([&] { return w.protocolTicks() >= stopAt; }, 40000));
        w.stopTestButton->click();
        EXPECT_EQ(w.state(), StressState::Stopped);
        EXPECT_FALSE(w.storeTestButton->isEnabled());   // stored
        ASSERT_TRUE(pumpUntil([] { return recorderLink().recorderStatus.exerciseStreaming == 0; }, 3000));
        w.exitButton->click();
        EXPECT_FALSE(w.isVisible());
    }

    // The settings file the demo's database script writes, on this test's
    // database and ergometer line.
    void writeDemoSettings()
    {
        QFile script(QStringLiteral(SIRMON_SOURCE_DIR "/tools/demo-database.sh"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("settings=\"\\$\\(printf '([^']*)'")).match(QString::fromUtf8(script.readAll()));
        ASSERT_TRUE(m.hasMatch()) << "the demo's settings are no longer where this test reads them";
        QFile ini(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch db = QRegularExpression(QStringLiteral("FBDB=([^\r]*)\r")).match(QString::fromUtf8(ini.readAll()));
        ini.close();
        ASSERT_TRUE(db.hasMatch());
        QString text = m.captured(1).replace(QStringLiteral("\\r"), QStringLiteral("\r")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        const qsizetype first = text.indexOf(QStringLiteral("%s"));
        ASSERT_GE(first, 0);
        text.replace(first, 2, db.captured(1));
        const qsizetype second = text.indexOf(QStringLiteral("%s"));
        ASSERT_GE(second, 0);
        text.replace(second, 2, ergoLine);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8() + "\n");
    }

    bool demoSettings = false;
    QString ergoLine, exchange, targetHr;
    std::unique_ptr<ergotest::Ergosim> ergosim;
    FakeBluetooth bt;
    std::unique_ptr<MainWindow> form;
};

class DemoRun : public MainWindowStressRun {
protected:
    void SetUp() override
    {
        demoSettings = true;
        MainWindowStressRun::SetUp();
    }
    void TearDown() override
    {
        for (ViewerWindow *v : viewers())
            delete v;
        MainWindowStressRun::TearDown();
    }
    QList<ViewerWindow *> viewers() const { return form->findChildren<ViewerWindow *>(); }
    // The lines the demo's script gives the simulated recorder, by their
    // command word.
    static QStringList scriptLines(const QString &word)
    {
        QFile script(QStringLiteral(SIRMON_SOURCE_DIR "/tools/run-sirmon.sh"));
        if (!script.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        const QRegularExpression say(QStringLiteral("say \"(%1 [^\"$]*)\"").arg(word));
        for (auto it = say.globalMatch(QString::fromUtf8(script.readAll())); it.hasNext();)
            out << it.next().captured(1).trimmed();
        return out;
    }
    // The recordings the demo's script puts into the recorder.
    struct Recording
    {
        QString stamp, flags, file;
        QByteArray bytes;
    };
    std::vector<Recording> demoRecordings()
    {
        const QString dir = root + QStringLiteral("/recordings");
        if (QProcess::execute(QStringLiteral(RECGEN_PATH), {QStringLiteral("--demo"), dir}) != 0)
            return {};
        std::vector<Recording> out;
        for (const char *kind : {"kind06_", "kind07_", "kind12_"}) {
            const QStringList manifests = QDir(dir).entryList({QString::fromLatin1(kind) + QStringLiteral("*_demo.txt")});
            for (const QString &name : manifests) {
                QFile man(dir + u'/' + name), bin(dir + u'/' + name.chopped(4) + QStringLiteral(".bin"));
                if (!man.open(QIODevice::ReadOnly) || !bin.open(QIODevice::ReadOnly))
                    return {};
                Recording r;
                for (const QByteArray &line : man.readAll().split('\n')) {
                    const QList<QByteArray> f = line.simplified().split(' ');
                    if (f.size() == 2 && f[0] == "stamp")
                        r.stamp = QString::fromLatin1(f[1]);
                    if (f.size() == 2 && f[0] == "flags")
                        r.flags = QString::fromLatin1(f[1]);
                }
                r.file = bin.fileName();
                r.bytes = bin.readAll();
                out.push_back(r);
            }
        }
        return out;
    }
    int rows() { return appDatabase->queryValue(QStringLiteral("select count(*) from ecg")).toInt(); }
    bool measurementButtonsUsable() const
    {
        return form->realtimeButton->isEnabled() && form->downloadButton->isEnabled() && form->stressTestButton->isEnabled();
    }
    // "Kapcsolat" until the recorder answers, as a user tries again.
    bool reconnect()
    {
        for (int i = 0; i < 20 && !recorderLink().linkUp; ++i) {
            form->device().testConnectionAction->trigger();
            if (!recorderLink().linkUp)
                pumpFor(500);
        }
        return recorderLink().linkUp;
    }
    // The stored recording switched the recorder off; a user switches it on
    // and connects, and every measurement can start again.
    void switchedOffAndBackOn(const char *after)
    {
        SCOPED_TRACE(after);
        EXPECT_TRUE(pumpUntil([] { return !recorderLink().linkUp; }, 10000)) << "AT.OFF never switched the recorder off";
        ASSERT_TRUE(reconnect()) << "the recorder never came back";
        EXPECT_TRUE(measurementButtonsUsable()) << "F2, F4 or \"Terh\" stayed disabled with the recorder online";
    }
    // The demo's patient, code 7, selected in the list.
    void addAndSelectPatient()
    {
        {
            WriteScope w(*appDatabase);
            w.execSql(QStringLiteral("insert into patient (code, name, keresztnev, born) values (7, ?, ?, ?)"),
                      {QStringLiteral("Árvíztűrő"), QStringLiteral("Tükörfúró"), QDateTime(QDate(1960, 3, 4), QTime(0, 0))});
            w.commit();
        }
        form->loadPatientList(0);
        form->selectFirstPatient();
    }
    std::string received() { return cmd("received"); }
    // F2 opens the real-time window modally: `act` runs on it once it shows.
    void whenRealtimeWindowShows(std::function<void(RealtimeWindow &)> act)
    {
        auto *poll = new QTimer(form.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, form.get(), [this, poll, act = std::move(act)] {
            RealtimeWindow *w = form->realtime().window();
            if (!w || !w->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            act(*w);
        });
        poll->start();
    }
};

} // namespace

// Steps of 25 W every 20 s, stopped at 25 s: one stress row for the
// requesting patient holding the start, stage-end and stop snapshots, two
// trend entries and four load changes, the loads the ergometer was given;
// the answer file is the fixed start and the test's one block.
TEST_F(MainWindowStressRun, GdtRequestedTestIsStoredAndAnswered)
{
    const QByteArray request = newExaminationRequest();
    {
        QFile f(exchange + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(request), request.size());
    }
    form->processGdtCommandLine();
    ASSERT_TRUE(shown.empty()) << shown.front().text.toStdString();
    ASSERT_TRUE(form->m_gdtMode);
    const int patient =
        appDatabase->queryValue(QStringLiteral("select code from patient where gdt_id='4711'")).toInt();
    ASSERT_GT(patient, 0);
    ASSERT_EQ(form->patientCodeEdit->text().trimmed().toInt(), patient);

    ASSERT_EQ(cmd("newfw off"), "ok");
    ASSERT_EQ(cmd("wave ecg"), "ok");
    ASSERT_EQ(cmd("timescale 4"), "ok");
    ASSERT_EQ(cmd("collect 1000"), "ok");
    ASSERT_EQ(cmd("analysis 3000"), "ok");
    const QString analysis = stresstest::restingAnalysisFile(root, 1);
    ASSERT_FALSE(analysis.isEmpty());
    ASSERT_EQ(cmd("rec last 40 " + analysis.toStdString()), "ok");
    driveDialogs(25);
    ASSERT_TRUE(form->stressTestButton->isEnabled());
    form->stressTestButton->click();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(form->stress().testWindow(), nullptr);
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
    EXPECT_EQ(targetHr, QStringLiteral("146"));   // 220 less the patient's 74 years

    QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg, ekgtype, patientcode, ekgdate from ecg"));
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toInt(), 22);
    EXPECT_EQ(q.value(2).toInt(), patient);
    EXPECT_EQ(q.value(3).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_FALSE(q.next());
    EXPECT_EQ(blob.size(), 246880);
    const StressRecordResult r = StressRecord::read(blob);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.content.kinds, (std::vector<int>{0, 1, 1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::uint8_t(r.content.analysis[0]), 0x40);   // the recorder's analysis
    ASSERT_EQ(r.content.snapshots.size(), 3u);
    EXPECT_EQ(r.content.snapshots[0].timeMs, 0);
    EXPECT_EQ(r.content.snapshots[1].timeMs / 1000, 20);
    EXPECT_EQ(r.content.snapshots[1].load, 25);
    EXPECT_EQ(r.content.snapshots[2].timeMs / 1000, 25);
    EXPECT_EQ(r.content.snapshots[2].load, 50);
    const std::vector<std::int32_t> &raw = r.content.snapshots[2].raw;
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](std::int32_t v) { return v != 0; }));
    EXPECT_EQ(r.content.hrTrend.size(), 2u);
    EXPECT_TRUE(r.content.bp.empty());
    EXPECT_EQ(r.content.loads, (std::vector<StressEngine::LoadChange>{{0, 25}, {20, 50}, {25, 50}, {25, 0}}));
    EXPECT_EQ(r.content.program.name, QStringLiteral("Teszt"));
    EXPECT_EQ(r.content.program.stageInterval, 20);
    EXPECT_EQ(r.content.program.targetHr, 146);
    EXPECT_EQ(r.content.program.address, QStringLiteral("1"));

    // The loads the simulated Lode was given are the ones recorded.
    std::vector<QByteArray> loads;
    for (const QByteArray &c : ergosim->commands())
        if (c.startsWith("1,SP"))
            loads.push_back(c);
    EXPECT_EQ(loads, (std::vector<QByteArray>{"1,SP25", "1,SP50", "1,SP50", "1,SP0"}));

    const QByteArray file = answer();
    EXPECT_TRUE(testenv::strictGdt(file));
    const QByteArray fixedStart = gdtLine("8000", "6310")
                                  + gdtLine("8100", QByteArray::number(file.size()).rightJustified(5, '0'))
                                  + gdtLine("9218", "02.10") + gdtLine("3000", "4711") + gdtLine("3101", "Kiss")
                                  + gdtLine("3102", "Anna") + gdtLine("3103", "01021950");
    EXPECT_TRUE(file.startsWith(fixedStart)) << file.left(fixedStart.size()).toStdString();
    const auto lines = gdtLines(file.mid(fixedStart.size()));
    std::vector<QByteArray> fields;
    for (const auto &l : lines)
        fields.push_back(l.first);
    EXPECT_EQ(fields, (std::vector<QByteArray>{"8402", "6200", "6201", "6205", "6205", "6205", "6205", "6205",
                                               "6205", "6205", "6205"}));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].second, "EKG00");
    EXPECT_EQ(lines[1].second, "06052024");
    EXPECT_EQ(lines[2].second, "070809");
    EXPECT_EQ(lines[4].second, "Terhel\x82si program Teszt");
    EXPECT_EQ(lines[5].second, "Elv\xa0rt HR 146");
    EXPECT_EQ(lines[7].second, "Maxim\xa0lis terhel\x82s 50");
}

// The demo as a new user runs it: its settings, its recorder's script (the
// real ECG, the resting analysis handed over after a collection, three
// recordings to download, switched on again 3 s after every switch-off), the
// preference that switches the recorder off after a stored recording left
// on. A collection stored from its viewer, a stress test ended by the user,
// a download, one after another in one run.
TEST_F(DemoRun, CollectionStressTestAndDownloadFollowEachOther)
{
    // The recorder as the demo's script sets it up.
    const QStringList powerOn = scriptLines(QStringLiteral("poweron"));
    ASSERT_EQ(powerOn.size(), 1) << "the demo leaves its recorder switched off";
    ASSERT_EQ(cmd(powerOn.first().toStdString()), "ok");
    const QString ecg = QStringLiteral(RECSIM_ECG_FILE);
    QString analysis;
    if (!ecg.isEmpty()) {
        ASSERT_EQ(cmd("wave ecg " + ecg.toStdString()), "ok");
        analysis = root + QStringLiteral("/resting.bin");
        ASSERT_EQ(QProcess::execute(QStringLiteral(RECGEN_PATH), {QStringLiteral("--resting-analysis"), ecg, analysis}), 0);
    } else {
        // Without the real recording the synthetic beats and a resting
        // analysis that seeds the detector for them.
        ASSERT_EQ(cmd("wave ecg"), "ok");
        analysis = stresstest::restingAnalysisFile(root, 1, true);
    }
    ASSERT_EQ(cmd("rec last 40 " + analysis.toStdString()), "ok");
    const std::vector<Recording> onRecorder = demoRecordings();
    ASSERT_EQ(onRecorder.size(), 3u);
    for (const Recording &r : onRecorder)
        ASSERT_EQ(cmd(QStringLiteral("rec add 1 %1 %2 %3").arg(r.stamp, r.flags, r.file).toStdString()).substr(0, 2),
                  "ok");
    ASSERT_TRUE(AutoPowerOff) << "the demo's settings switch the recorder off after a stored recording";

    addAndSelectPatient();
    ASSERT_EQ(form->patientCodeEdit->text().trimmed().toInt(), 7);
    // The program's start connects the recorder.
    form->finishStartup();
    ASSERT_TRUE(pumpUntil([] { return recorderLink().linkUp; }, 10000));
    ASSERT_TRUE(measurementButtonsUsable());
    received();

    // 1. A collection in the real-time window, stored with the viewer's "PC".
    {
        whenRealtimeWindowShows([](RealtimeWindow &w) {
            w.startButton->click();
            ASSERT_TRUE(pumpUntil([] { return realtimeSignalPath().rawCount() >= 50; }, 10000)) << "no stream";
            w.rawCollectionButton->click();
            // The rest is the recorder's: collection, end mark, analysis.
        });
        form->realtimeButton->click();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(rows(), 1) << "the raw collection";
    {
        const auto open = viewers();
        ASSERT_EQ(open.size(), 1) << "the analysed recording is shown";
        open.first()->storeButton->click();
        shown.clear();
        // "Vissza", as the user leaves it.
        open.first()->exitButton->click();
        EXPECT_TRUE(shown.empty()) << "asked at the exit of a stored recording";
    }
    {
        // The raw collection and the recorder's recording, the very one it sent.
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekgtype, ekg, patientcode from ecg order by code"));
        ASSERT_TRUE(q.isValid());
        EXPECT_EQ(q.value(0).toInt(), 31);
        EXPECT_EQ(q.value(2).toInt(), 7);
        ASSERT_TRUE(q.next()) << "the collection's recording was not stored";
        QFile f(analysis);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray sent = f.readAll();
        EXPECT_EQ(q.value(1).toByteArray().left(sent.size()).mid(6), sent.mid(6)) << "not the recording the recorder sent";
        EXPECT_EQ(q.value(2).toInt(), 7);
        EXPECT_FALSE(q.next());
    }
    std::string heard = received();
    EXPECT_NE(heard.find("AT.MON2"), std::string::npos) << heard;
    EXPECT_NE(heard.find("AT.OFF"), std::string::npos) << heard;
    switchedOffAndBackOn("after the collection");
    ASSERT_FALSE(HasFatalFailure());

    // 2. A stress test: the ergometry settings, the start, "Mérés vége" after
    // a stage, stored.
    driveDialogs(25);
    ergosim->commands();
    form->stressTestButton->click();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(form->stress().testWindow(), nullptr);
    ASSERT_EQ(rows(), 3) << "the stress test was not stored";
    {
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekgtype, ekg, patientcode from ecg where ekgtype=22"));
        ASSERT_TRUE(q.isValid());
        EXPECT_EQ(q.value(2).toInt(), 7);
        const StressRecordResult r = StressRecord::read(q.value(1).toByteArray());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.content.loads, (std::vector<StressEngine::LoadChange>{{0, 25}, {20, 50}, {25, 50}, {25, 0}}));
    }
    std::vector<QByteArray> loads;
    for (const QByteArray &c : ergosim->commands())
        if (c.startsWith("1,SP"))
            loads.push_back(c);
    EXPECT_EQ(loads, (std::vector<QByteArray>{"1,SP25", "1,SP50", "1,SP50", "1,SP0"}));
    heard = received();
    EXPECT_NE(heard.find("AT.OFF"), std::string::npos) << heard;
    switchedOffAndBackOn("after the stress test");
    ASSERT_FALSE(HasFatalFailure());

    // 3. The download ("Adatok letöltése"): the three recordings, as sent.
    form->device().downloadAction->trigger();
    ASSERT_EQ(rows(), 6) << "the download did not store the recorder's three recordings";
    {
        QSqlQuery q = appDatabase->openSql(
            QStringLiteral("select ekg, patientcode from ecg where ekgtype<>31 and ekgtype<>22 order by code"));
        ASSERT_TRUE(q.isValid());
        ASSERT_TRUE(q.next()) << "skips the collection's recording";
        for (const Recording &r : onRecorder) {
            SCOPED_TRACE(r.flags.toStdString());
            ASSERT_TRUE(q.isValid());
            EXPECT_EQ(q.value(1).toInt(), 7);
            EXPECT_EQ(q.value(0).toByteArray().left(r.bytes.size()), r.bytes);
            q.next();
        }
    }
    heard = received();
    EXPECT_NE(heard.find("AT.GET"), std::string::npos) << heard;
    // The download shows what it stored; the user reads it and leaves.
    {
        const auto open = viewers();
        ASSERT_FALSE(open.isEmpty()) << "the download showed nothing";
        for (ViewerWindow *v : open)
            if (v->isVisible())
                v->exitButton->click();
    }
    if (!recorderLink().linkUp)
        switchedOffAndBackOn("after the download");
    EXPECT_TRUE(measurementButtonsUsable()) << "after the download";
}

// F2, F4 and "Terh" follow the patient, not the last click: with the demo's
// recorder online, each way a user leaves something without measuring leaves
// them usable, and a click on the patient already selected keeps them so.
TEST_F(DemoRun, MeasurementButtonsFollowThePatient)
{
    const QStringList powerOn = scriptLines(QStringLiteral("poweron"));
    ASSERT_EQ(powerOn.size(), 1);
    ASSERT_EQ(cmd(powerOn.first().toStdString()), "ok");
    ASSERT_EQ(cmd("wave ecg"), "ok");
    addAndSelectPatient();
    // A stored stress test of the patient, to look at.
    {
        QuietStressHost quiet;
        StressEngine engine(quiet);
        engine.program.name = QStringLiteral("Teszt");
        engine.setErgometerLoad(0, 25);
        engine.liveHr = 90;
        engine.tick(10000);
        MainWindowStressStore host(*form);
        StressRecordStore store(host);
        store.beginTest();
        store.storeSnapshot(0, 0);
        store.writeFinalRecords(engine);
        ASSERT_TRUE(store.storeTest(engine, QString()));
    }
    form->showSelectedPatient();
    ASSERT_EQ(form->recordingList->count(), 1);
    form->finishStartup();
    ASSERT_TRUE(pumpUntil([] { return recorderLink().linkUp; }, 10000));
    ASSERT_TRUE(measurementButtonsUsable());
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    const auto clickItem = [](QListWidget *list, int row) {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    // The review and the real-time window are left as a user leaves them.
    form->stress().seams.runModal = [this](QDialog &d) {
        if (auto *review = qobject_cast<StressReviewWindow *>(&d)) {
            review->show();
            review->exitButton->click();
            return review->result();
        }
        if (auto *editor = qobject_cast<ProtocolEditorDialog *>(&d)) {
            editor->confirm();
            return editor->result();
        }
        ADD_FAILURE() << "a stress test window opened without its ergometer";
        return int(QDialog::Rejected);
    };
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"a click on one of the patient's recordings", [&] { clickItem(form->recordingList, 0); }},
        {"the real-time window left with \"Vissza\"",
         [&] {
             whenRealtimeWindowShows([](RealtimeWindow &w) { w.exitButton->click(); });
             form->realtimeButton->click();
         }},
        {"the stress review left",
         [&] {
             clickItem(form->recordingList, 0);
             form->viewButton->click();
         }},
        {"a stress test without its ergometer",
         [&] {
             ergosim.reset();
             shown.clear();
             form->stressTestButton->click();
             ASSERT_EQ(shown.size(), 1u);
             EXPECT_EQ(shown[0].text, MessageTable[MessageId::ErgometerNotConnected]);
         }},
    };
    for (const auto &[way, run] : ways) {
        SCOPED_TRACE(way);
        run();
        ASSERT_TRUE(recorderLink().linkUp);
        EXPECT_TRUE(measurementButtonsUsable()) << "grey while the recorder is online";
        clickItem(form->patientList, 0);
        EXPECT_TRUE(measurementButtonsUsable()) << "the patient clicked again";
    }
}
