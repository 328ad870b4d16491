#include "mainwin/ui/mainwindow_ergo.h"

#include "core/ergometerkeythread.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/menuitem.h"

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
    return IniFile(settingsFilePath()).readString(u"ERGO", key, QString()).trimmed();
}

} // namespace

MainWindowErgo::MainWindowErgo(MainWindow &form)
    : QObject(&form), m_form(form), m_port(form.ErgoComPort), m_link(m_port, *form.ergocomtimer),
      m_module(std::make_unique<DlOutputModule>(ergoKey(u"OutputModule"))),
      m_control(m_link, m_module.get(), [] { return BicycleThread; })
{
    setObjectName(QStringLiteral("MainFormErgo"));
    m_control.devicePath = ergoKey(u"Device");
    m_link.debugLine = [this](const QString &line) {
        if (DebugMode)
            m_form.Memo1->appendPlainText(line);
    };
    if (BicycleThread) {
        OutputModule *module = m_module.get();
        BicycleThread->setStep([this, module](ErgometerKeyThread &t) {
            StepTowardTarget(t, *module, keyTimes, [](const QString &line) { WriteDebugLog(line, 0); });
        });
    }

    InitEBKD1 = AddNamedMenuItem(form.Vistu21, QStringLiteral("Init EBKD"), "InitEBKD1");
    N25w1 = AddNamedMenuItem(form.Vistu21, QStringLiteral("+25w"), "N25w1");
    N25w2 = AddNamedMenuItem(form.Vistu21, QStringLiteral("-25w"), "N25w2");
    N5w1 = AddNamedMenuItem(form.Vistu21, QStringLiteral("+5w"), "N5w1");
    N5w2 = AddNamedMenuItem(form.Vistu21, QStringLiteral("-5w"), "N5w2");
    connect(InitEBKD1, &QAction::triggered, this, [this] { InitEBKD1Click(); });
    connect(N25w1, &QAction::triggered, this, [this] { pressKey(1, keyTimes.longMs); });
    connect(N25w2, &QAction::triggered, this, [this] { pressKey(2, keyTimes.longMs); });
    connect(N5w1, &QAction::triggered, this, [this] { pressKey(1, keyTimes.shortMs); });
    connect(N5w2, &QAction::triggered, this, [this] { pressKey(2, keyTimes.shortMs); });
}

MainWindowErgo::~MainWindowErgo()
{
    // The key thread ends before the module it presses goes.
    if (BicycleThread)
        BicycleThread->setStep({});
}

void MainWindowErgo::InitEBKD1Click()
{
    if (m_module->init())
        ShowMessageDlg(QStringLiteral("Success"), MsgDlgType::Information, mbOK);
    else
        ShowMessageDlg(QStringLiteral("ERROR"), MsgDlgType::Error, mbOK);
}

void MainWindowErgo::pressKey(int key, int ms)
{
    if (!m_module->setOutputs(key)) {
        WriteDebugLog(QStringLiteral("output module missing: load key not pressed"), 0);
        return;
    }
    pumpFor(ms);
    m_module->setOutputs(0);
}

// ---- MainWindow's ergometer operations ----

MainWindowErgo &MainWindow::ergo()
{
    return *FErgo;
}

int MainWindow::SendErgoCommand(const QByteArray &Command, bool Queued, int MaxSends, ErgoTicket *Ticket)
{
    return FErgo ? FErgo->link().SendErgoCommand(Command, Queued, MaxSends, Ticket) : -1;
}

void MainWindow::ErgoComPortTriggerAvail()
{
    if (FErgo)
        FErgo->link().dataAvailable();
}

void MainWindow::ergocomtimerTimer()
{
    if (FErgo)
        FErgo->link().timerTick();
    else
        ergocomtimer->stop();
}

bool MainWindow::ConnectErgometer()
{
    FErgoConnected = false;
    if (FErgo)
        FErgoConnected = FErgo->control().ConnectErgometer();
    return FErgoConnected;
}

void MainWindow::StartMbeeErgometer()
{
    if (FErgo)
        FErgo->control().StartMbeeErgometer();
}

} // namespace sirmon
