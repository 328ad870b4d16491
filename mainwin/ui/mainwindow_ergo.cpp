/*
 * Builds the main window's ergometer side. The port and the form's timer feed the command link.
 * The output module named by the [ERGO] OutputModule key goes to the control, together with a
 * getter for the global key thread. The key thread gets a step that drives the module toward its
 * target using the shared key press times. Debug menu items drive the module directly: one
 * initialises it, and four hold the up or down key for the long or short time. MainWindow's own
 * ergometer calls forward here, and the poll timer is stopped when no ergometer object exists.
 */
#include "mainwin/ui/mainwindow_ergo.h"

#include "core/ergometerkeythread.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTimer>

namespace sirmon {

namespace {

// A key of [ERGO] that only the user writes.
QString ergoKey(QStringView key)
{
    // The settings file is read again on each call. A missing key gives an empty, trimmed string.
    return IniFile(settingsFilePath()).readString(u"ERGO", key, QString()).trimmed();
}

} // namespace

// The initialisers rely on the header's member order: the link takes the port, and the control
// takes the module's raw pointer, so m_module must stay declared before m_control. The getter
// lambda reads BicycleThread each time it is called.
MainWindowErgo::MainWindowErgo(MainWindow &form)
    : QObject(&form), m_form(form), m_port(form.ergometerPort), m_link(m_port, *form.ergometerTimer),
      m_module(std::make_unique<DlOutputModule>(ergoKey(u"OutputModule"))),
      m_control(m_link, m_module.get(), [] { return BicycleThread; })
{
    setObjectName(QStringLiteral("MainFormErgo"));
    m_control.devicePath = ergoKey(u"Device");
    // DebugMode is checked per line, so switching it later takes effect at once.
    m_link.debugLine = [this](const QString &line) {
        if (DebugMode)
            m_form.debugMemo->appendPlainText(line);
    };
    // Without a key thread no step is installed. The step captures the module's raw pointer, which
    // is why the destructor clears it.
    if (BicycleThread) {
        OutputModule *module = m_module.get();
        BicycleThread->setStep([this, module](ErgometerKeyThread &t) {
            // keyTimes is reached through this, so later changes to the member reach the thread's
            // stepping.
            stepTowardTarget(t, *module, keyTimes, [](const QString &line) { writeDebugLog(line, 0); });
        });
    }

    // The form is used through its ActionRegistry base for the debug menu.
    ActionRegistry &registry = form;
    const auto debugItem = [&registry](const QString &text, const char *name) {
        return registry.addMenuItem(ActionRegistry::MenuPlace::RecorderDebugMenu, text, name);
    };
    initOutputModuleAction = debugItem(QStringLiteral("Init EBKD"), "InitEBKD1");
    loadUp25Action = debugItem(QStringLiteral("+25w"), "N25w1");
    loadDown25Action = debugItem(QStringLiteral("-25w"), "N25w2");
    loadUp5Action = debugItem(QStringLiteral("+5w"), "N5w1");
    loadDown5Action = debugItem(QStringLiteral("-5w"), "N5w2");
    connect(initOutputModuleAction, &QAction::triggered, this, [this] { initOutputModule(); });
    // Key 1 goes with the "+" items and key 2 with the "-" items. The 25 W texts use longMs and
    // the 5 W texts use shortMs.
    connect(loadUp25Action, &QAction::triggered, this, [this] { pressKey(1, keyTimes.longMs); });
    connect(loadDown25Action, &QAction::triggered, this, [this] { pressKey(2, keyTimes.longMs); });
    connect(loadUp5Action, &QAction::triggered, this, [this] { pressKey(1, keyTimes.shortMs); });
    connect(loadDown5Action, &QAction::triggered, this, [this] { pressKey(2, keyTimes.shortMs); });
}

MainWindowErgo::~MainWindowErgo()
{
    // The key thread ends before the module it presses goes.
    if (BicycleThread)
        BicycleThread->setStep({});
}

void MainWindowErgo::initOutputModule()
{
    // The boolean from init alone chooses the success or error box.
    if (m_module->init())
        showMessageDlg(QStringLiteral("Success"), DialogType::Information, DialogButton::Ok);
    else
        showMessageDlg(QStringLiteral("ERROR"), DialogType::Error, DialogButton::Ok);
}

void MainWindowErgo::pressKey(int key, int ms)
{
    // When the outputs cannot be set, nothing is held, so the release below is skipped as well.
    if (!m_module->setOutputs(key)) {
        writeDebugLog(QStringLiteral("output module missing: load key not pressed"), 0);
        return;
    }
    // The key stays pressed for ms through pumpFor. Setting the outputs to 0 then releases it.
    pumpFor(ms);
    m_module->setOutputs(0);
}

// ---- MainWindow's ergometer operations ----

MainWindowErgo &MainWindow::ergo()
{
    return *m_ergo;
}

void MainWindow::pollErgometer()
{
    // A tick with no ergometer object stops the timer so it does not keep firing.
    if (m_ergo)
        m_ergo->link().timerTick();
    else
        ergometerTimer->stop();
}

bool MainWindow::connectErgometer()
{
    // The flag is cleared first, so an absent or failed ergometer leaves it false.
    m_ergoConnected = false;
    if (m_ergo)
        m_ergoConnected = m_ergo->control().connectErgometer();
    return m_ergoConnected;
}

} // namespace sirmon
