// The main window's stress test: the protocol editor with the patient's target
// heart rate, the ergometer, then the stress window run modally with the
// link's stress effects routed to it.
#include "core/debuglog.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/languagetemplate.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/mainwindowstressstore.h"
#include "mainwin/ui/nullabledate.h"
#include "recorder/recorderlink.h"
#include "recorder/qt/qtsoundoutput.h"
#include "stress/bloodpressure.h"
#include "stress/ergobplink.h"
#include "stress/linkstressdevice.h"
#include "stress/stressrecordstore.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresseffects.h"
#include "stress/ui/stresstestwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSerialPort>
#include <QToolButton>
#include <cmath>
#include <optional>

namespace sirmon {

namespace {

// The demo's resting analysis: the first recording of the patient "Ergo1".
QByteArray demoAnalysisRecording()
{
    if (!appDatabase)
        return {};
    try {
        const QString patient =
            appDatabase->queryValue(QStringLiteral("select code from patient where name=?"), {QStringLiteral("Ergo1")});
        if (patient.isEmpty())
            return {};
        const QString ecg = appDatabase->queryValue(QStringLiteral("select min(code) from ecg where patientcode=?"),
                                            {patient.toInt()});
        if (ecg.isEmpty())
            return {};
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg from ecg where code=?"), {ecg.toInt()});
        return q.isValid() ? q.value(0).toByteArray().left(12288) : QByteArray();
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("demo analysis not read: ") + QString::fromUtf8(e.what()), 0);
        return {};
    }
}

int runModal(const StressSeams &seams, QDialog &dialog)
{
    return seams.runModal ? seams.runModal(dialog) : dialog.exec();
}

} // namespace

void MainWindow::connectStress()
{
    stressTestAction = new QAction(QStringLiteral("Terheléses EKG"), this);
    stressTestAction->setObjectName(QStringLiteral("TerhelsesEKG1"));
    recorderMenu->insertAction(powerOffAction, stressTestAction);
    const auto start = [this] {
        if (!m_device || !m_device->refuseWhileBusy())
            startStressTest();
    };
    connect(stressTestAction, &QAction::triggered, this, start);
    connect(stressTestButton, &QToolButton::clicked, this, start);
    m_ergo = std::make_unique<MainWindowErgo>(*this);

    // The language template writes the stress windows' texts too.
    registerTemplateWindow(QStringLiteral("TTerhelesForm"), [](MainWindow &main) {
        // A window that never starts: it reaches the recorder only through its buttons.
        struct Form : StressTestWindow
        {
            using StressTestWindow::StressTestWindow;
            std::unique_ptr<LinkStressDevice> device;
        };
        auto device = std::make_unique<LinkStressDevice>(main.linkOpener(), main.deviceOperations());
        StressTestWindow::Deps deps;
        deps.device = device.get();
        auto *form = new Form(deps, &main);
        form->device = std::move(device);
        return TemplateWindow{form, true};
    });
    registerTemplateWindow(QStringLiteral("TSetTerhForm"),
                           [](MainWindow &main) { return TemplateWindow{new ProtocolEditorDialog(&main), true}; });
    registerTemplateWindow(QStringLiteral("TStartTerhelesForm"), [](MainWindow &main) {
        return TemplateWindow{new StressStartDialog(25, {}, &main), true};
    });
}

void MainWindow::stressLinkLost()
{
    if (stressTestWindow)
        stressTestWindow->linkLost();
}

void MainWindow::stressErgoReconnect()
{
    if (stressTestWindow)
        stressTestWindow->postRecorderEvent(AppEvent::ErgoReconnect);
}

void MainWindow::stressCollectionStarted()
{
    if (stressTestWindow)
        stressTestWindow->deviceCollectionStarted();
}

void MainWindow::closeStressRawDump()
{
    if (stressTestWindow)
        stressTestWindow->rawDumpCheck->setChecked(false);
}

void MainWindow::startStressTest()
{
    // One test at a time: the window is modal, but a click could still be queued.
    if (stressTestWindow || !m_device)
        return;
    ErgometerDriver &ergometer = stressSeams.ergometer ? *stressSeams.ergometer : ergo().control();

    // The output module of the key-driven ergometer; a failure is only logged.
    if (ErgoType == 5) {
        try {
            if (!ergometer.initOutputModule())
                writeDebugLog(QStringLiteral("output module not ready"), 0);
        } catch (...) {
            writeDebugLog(QStringLiteral("output module failed"), 0);
        }
    }

    {
        // The protocol editor with the patient's target heart rate.
        ProtocolEditorDialog editor(this);
        const QDate birth = nullableDate(birthDateEdit);
        const QDateTime today = now();
        if (birth.isValid() && birth > QDate(1899, 12, 31) && QDateTime(birth, QTime(0, 0)) < today) {
            const double days = double(QDateTime(birth, QTime(0, 0)).msecsTo(today)) / 86400000.0;
            const int age = int(std::nearbyint(std::trunc(days / 365.25)));
            editor.targetHrEdit->setText(QString::number(220 - age));
            editor.ergometerBox->setCurrentIndex(ErgoType);
        }
        if (runModal(stressSeams, editor) == QDialog::Accepted) {
            // The ergometer must answer unless the demo is on.
            m_ergoConnected = ergometer.connectErgometer();
            if (m_ergoConnected || ErgoDemo) {
                // The test.
                std::unique_ptr<LinkStressDevice> linkDevice;
                StressDevice *device = stressSeams.device;
                if (!device) {
                    linkDevice = std::make_unique<LinkStressDevice>(linkOpener(), deviceOperations());
                    device = linkDevice.get();
                }
                QtSoundOutput beatTone;
                MainWindowStressStore storeHost(*this);
                StressRecordStore recordStore(storeHost);
                // Readings are measured through the ergometer's link; without
                // one they are typed only.
                NoBpErgometer noBpLink;
                std::optional<ErgoBpLink> ergoBpLink;
                if (ErgoLink *link = ergometer.ergoLink())
                    ergoBpLink.emplace(*link);
                StressBloodPressure bloodPressure(ergoBpLink ? static_cast<BpErgometerLink &>(*ergoBpLink)
                                                             : noBpLink);
                StressTestWindow::Deps deps;
                deps.device = device;
                deps.sound = &beatTone;
                deps.ergometer = &ergometer;
                deps.beats = stressSeams.beats;
                deps.records = stressSeams.records ? stressSeams.records : &recordStore;
                deps.bp = stressSeams.bp ? stressSeams.bp : &bloodPressure;
                deps.display = stressSeams.display;
                deps.mainWindow = this;
                deps.runStartDialog = [this](StressStartDialog &d) { return runModal(stressSeams, d); };
                deps.chooseReplayFile = stressSeams.chooseReplayFile
                                            ? stressSeams.chooseReplayFile
                                            : std::function<QString(const QString &)>([this](const QString &initial) {
                                                  return QFileDialog::getOpenFileName(this, QString(), dialogStart(initial));
                                              });
                deps.demoAnalysis = [](const QString &) { return demoAnalysisRecording(); };
                auto form = std::make_unique<StressTestWindow>(deps, this);
                ErgoProgram &p = form->program();
                editor.fillProgram(p);
                p.address = QString::number(ErgoId).left(20);
                if (p.bloodPressureEvery != 0)
                    form->autoBpCheck->setEnabled(true);
                if (NeedDMP)
                    form->rawDumpCheck->show();
                form->setWindowTitle(form->windowTitle() + QStringLiteral(": ") + nameEdit->text().trimmed()
                                     + QLatin1Char(' ') + firstNameEdit->text().trimmed());

                RecorderLink &link = recorderLink();
                StressEffects effects(m_device.get());
                effects.setForm(form.get());
                link.setEffects(&effects);
                stressTestWindow = form.get();
                runModal(stressSeams, *form);
                stressTestWindow = nullptr;
                link.setEffects(m_device.get());
                form.reset();
                try {
                    // The driver first: it holds the port open for the final 0 W.
                    ergometer.closePort();
                    if (ergometerPort && ergometerPort->isOpen())
                        ergometerPort->close();
                } catch (...) {
                }
            }
        }
    }

    // The lists again, and the measurement buttons by the run's mode.
    showSelectedPatient();
    realtimeButton->setEnabled(false);
    stressTestButton->setEnabled(false);
    if (linkOpener().newProtocol)
        m_device->setGrabDataEnabled(false);
    if (m_paramFileMode || m_gdtMode) {
        realtimeButton->setEnabled(true);
        m_device->setGrabDataEnabled(true);
        stressTestButton->setEnabled(true);
    }
}

} // namespace sirmon
