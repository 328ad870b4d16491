// A whole stress test as a GDT run makes it: the practice system's request for
// a new examination, the main window's button, the editor, the stress window
// against the simulated recorder and the simulated Lode ergometer, the stop
// that stores the test and answers the request.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "recorder/bluetoothapi.h"
#include "recorder/recorderlink.h"
#include "stress/stressrecord.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresstestwindow.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/stress/support/restinganalysis.h"
#include "tests/support/gdtstrict.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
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
        form->stressSeams.runModal = [this, stopAt](QDialog &d) {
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

    QString ergoLine, exchange, targetHr;
    std::unique_ptr<ergotest::Ergosim> ergosim;
    FakeBluetooth bt;
    std::unique_ptr<MainWindow> form;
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
    EXPECT_EQ(form->stressTestWindow, nullptr);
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
