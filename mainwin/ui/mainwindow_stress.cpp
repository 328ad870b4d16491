/*
 * Lets the stress-test feature reach the main window: MainWindowStress is the feature's host, and
 * each of its methods forwards to the window's device, link opener, ergometer controller, patient
 * fields or clock. The MainWindow part creates the ergometer and stress helpers and keeps the menu
 * action's enabled state tied to the stress button. It passes link, ergometer, collection and
 * recording events on to the feature only once m_stress exists.
 */
#include "mainwin/ui/mainwindow_stress.h"

#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/nullabledate.h"
#include "recorder/linkopen.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QSerialPort>
#include <QToolButton>

namespace sirmon {

// ---------------------------------------------------------------- the feature's host

MainWindowStress::MainWindowStress(MainWindow &form)
    : m_form(form), m_store(form), m_feature(form, *this)
{
}

bool MainWindowStress::refuseWhileBusy()
{
    return m_form.device().refuseWhileBusy();
}

LinkOpener &MainWindowStress::linkOpener()
{
    return m_form.linkOpener();
}

DeviceOperations &MainWindowStress::deviceOperations()
{
    return m_form.deviceOperations();
}

RecorderWindowEffects &MainWindowStress::recorderEffects()
{
    return m_form.device();
}

ErgometerDriver &MainWindowStress::ergometer()
{
    return m_form.ergo().control();
}

void MainWindowStress::ergometerConnected(bool connected)
{
    m_form.m_ergoConnected = connected;
}

void MainWindowStress::closeErgometerPort()
{
    // Closed only when the port object exists and is open, so calling this twice is harmless.
    if (m_form.ergometerPort && m_form.ergometerPort->isOpen())
        m_form.ergometerPort->close();
}

QDateTime MainWindowStress::now() const
{
    return m_form.now();
}

QDate MainWindowStress::patientBirthDate() const
{
    return nullableDate(m_form.birthDateEdit);
}

QString MainWindowStress::patientTitle() const
{
    // Surname, a space and the first name, each trimmed; with both fields empty the title is a
    // single space.
    return m_form.nameEdit->text().trimmed() + QLatin1Char(' ') + m_form.firstNameEdit->text().trimmed();
}

void MainWindowStress::stressTestEnded()
{
    // The lists again, and the measurement buttons by the run's mode.
    m_form.showSelectedPatient();
    // Called after showSelectedPatient, so the lists are refilled before the measurement buttons
    // are set.
    m_form.measurementRunEnded(false);
}

// ---------------------------------------------------------------- the window's part

void MainWindow::connectStress()
{
    // The ergometer helper is built first, since the stress host's ergometer() reaches it through
    // ergo().control().
    m_ergo = std::make_unique<MainWindowErgo>(*this);
    m_stress = std::make_unique<MainWindowStress>(*this);
    // The menu's "Terheléses EKG" is the same command as the button: every
    // rule that gives the button back or takes it away does so for both.
    stressActionFollowsButton();
    // The window's own event filter now sees the button's events.
    stressTestButton->installEventFilter(this);
}

void MainWindow::stressActionFollowsButton()
{
    // The action's enabled state copies the button's disabled attribute at the moment of the call.
    stress().stressTestAction->setEnabled(!stressTestButton->testAttribute(Qt::WA_Disabled));
}

StressFeature &MainWindow::stress()
{
    return m_stress->feature();
}

StressTestWindow *MainWindow::runningStressTest() const
{
    // Null both before connectStress has run and when no stress test window is open.
    return m_stress ? m_stress->feature().testWindow() : nullptr;
}

void MainWindow::stressLinkLost()
{
    // Events that arrive before connectStress has built m_stress are dropped; the same guard
    // applies to the forwards below.
    if (m_stress)
        stress().linkLost();
}

void MainWindow::stressErgoReconnect()
{
    if (m_stress)
        stress().ergometerReconnect();
}

void MainWindow::stressCollectionStarted()
{
    if (m_stress)
        stress().collectionStarted();
}

void MainWindow::closeStressRawDump()
{
    if (m_stress)
        stress().closeRawDump();
}

void MainWindow::openExerciseRecording(qint32 code)
{
    if (m_stress)
        stress().openExerciseRecording(code);
}

} // namespace sirmon
